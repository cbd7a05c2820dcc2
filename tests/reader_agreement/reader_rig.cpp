/*
 * Sets up eight status views on one shared model, gives each its own host window and pane, and
 * turns what they send into text that can be compared. Calls to the target pass through a
 * recorder, from which memory reads are counted. In the log, known addresses and handles are
 * replaced by numbers in the order they were first met, so the lines don't depend on where objects
 * happen to lie. Views should be driven through the rig, which first makes its own recorder the
 * active one.
 */
#include "reader_agreement/reader_rig.h"

#include "panes/pane_render.h"

#include <cstdio>

const char* const kRigViewNames[kRigViewCount] = {"Tasks",   "Semaphore",   "Event Flag",     "Data Queue",
                                                  "MailBox", "Memory Pool", "Cyclic Handler", "System"};

ReaderRig::ReaderRig(TargetServices& target, ReadStrategy strategy, PaneServer& server, bool cortexM)
    : server_(server), model_(strategy) {
    // The recorder gets its target before the model attaches to it, and the model is complete
    // before the views are built on it.
    records_.SetTarget(&target);
    model_.Host().Attach(records_.ServiceRecord());
    model_.isCortexM = cortexM;
    tasks_ = std::make_unique<CTaskSts>(model_);
    semaphores_ = std::make_unique<CSemSts>(model_);
    flags_ = std::make_unique<CFlgSts>(model_);
    queues_ = std::make_unique<CDtqSts>(model_);
    mailboxes_ = std::make_unique<CMbxSts>(model_);
    pools_ = std::make_unique<CMpfSts>(model_);
    cyclics_ = std::make_unique<CCycSts>(model_);
    system_ = std::make_unique<CSysSts>(model_);
    // The order must match kRigViewNames, because one index picks both: index 2 is the event flag
    // view and its name.
    CStatusView* views[kRigViewCount] = {tasks_.get(),     semaphores_.get(), flags_.get(),   queues_.get(),
                                         mailboxes_.get(), pools_.get(),      cyclics_.get(), system_.get()};
    for (unsigned view = 0; view < kRigViewCount; ++view) {
        views_[view] = views[view];
        HWND window = CreateHostWindow(kRigViewNames[view]);
        windows_.push_back(window);
        panes_.push_back(
            std::make_unique<WindowObject>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))));
        views_[view]->SetHostPane(panes_.back()->Address());
        // The pane and the view (the pane callback's context) as handles too.
        Remember(panes_.back()->Address());
        // The cast yields the address of the base part, which may differ from that of the view.
        // With distinct addresses, view v gets number 2v for its pane and 2v + 1 for itself, so
        // the view at index 2 has #4 and #5.
        Remember(static_cast<const CSubscriberC*>(views_[view]));
    }
}

ReaderRig::~ReaderRig() {
    // The views go first, while the model, the panes and the windows they were set up with still
    // exist.
    tasks_.reset();
    semaphores_.reset();
    flags_.reset();
    queues_.reset();
    mailboxes_.reset();
    pools_.reset();
    cyclics_.reset();
    system_.reset();
    for (HWND window : windows_) {
        DestroyWindow(window);
    }
}

void ReaderRig::Open(unsigned view) {
    records_.Activate(); // the calls are this rig's
    views_[view]->FirstShow();
}

void ReaderRig::TargetStop(unsigned view) {
    records_.Activate();
    views_[view]->OnTargetStop();
}

void ReaderRig::Remember(const void* address) {
    // emplace keeps an existing entry, so an address met twice retains its first number.
    handles_.emplace(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)),
                     static_cast<unsigned>(handles_.size()));
}

std::string ReaderRig::Normalize(uint32_t word) const {
    auto known = handles_.find(word);
    if (known != handles_.end()) {
        return "#" + std::to_string(known->second);
    }
    return std::to_string(word);
}

std::vector<std::string> ReaderRig::NormalizedLog() {
    std::vector<std::string> lines;
    for (const CommandRecord& record : server_.Log()) {
        std::string line = std::string(record.name) + " " + Normalize(record.target);
        for (const HostValue& cell : record.cells) {
            line += " [" + std::to_string(cell.type) + ":";
            // 32-bit cells may carry handles; narrower ones compare as shown
            // (their unused bytes hold whatever the block held before).
            const bool word = cell.type >= panewire::kInt && cell.type <= panewire::kULong;
            // Strings are quoted, 32-bit cells go through the handle lookup, and the rest is shown
            // by its type.
            line += cell.type == panewire::kString ? "\"" + cell.Display() + "\""
                    : word                         ? Normalize(cell.Word())
                                                   : cell.Display();
            line += "]";
        }
        const std::string name = record.name;
        if ((name == "CreateItem" || name == "CreateTable") && record.reply != 0) {
            // Entered before the reply is formatted, so the creating line already shows the new
            // number, for example #16 after the 16 addresses from the constructor. Zero is left
            // out, or every plain 0 in a cell would look like a handle.
            handles_.emplace(record.reply, static_cast<unsigned>(handles_.size()));
        }
        line += " -> " + Normalize(record.reply);
        lines.push_back(line);
    }
    return lines;
}

std::string ReaderRig::Render(unsigned view) {
    const uint32_t pane = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(panes_[view]->Address()));
    const PaneSnapshot snapshot = SnapshotPane(server_, pane);
    std::string out = RenderPaneText(snapshot, kRigViewNames[view]);
    // Colours, updates and refreshes, which the text leaves out.
    for (size_t row = 0; row < snapshot.rows.size(); ++row) {
        for (size_t column = 0; column < snapshot.rows[row].size(); ++column) {
            const CellView& cell = snapshot.rows[row][column];
            if (cell.colour) {
                char colour[64];
                // A cell without a colour gives no line; 0xFF in row 0, column 2 gives "colour 0,2
                // 0x0000FF".
                std::snprintf(colour, sizeof colour, "colour %zu,%zu 0x%06X\n", row, column, *cell.colour);
                out += colour;
            }
        }
    }
    out += "updates " + std::to_string(snapshot.updateCount) + " refreshes " +
           std::to_string(snapshot.refreshCount) + "\n";
    return out;
}

size_t ReaderRig::TakeReads() {
    size_t reads = 0;
    const std::vector<ServiceCall>& calls = records_.Calls();
    for (size_t i = readsTaken_; i < calls.size(); ++i) {
        reads += calls[i].service == Service::kReadMemory ? 1 : 0;
    }
    // The mark is an index into all calls, not a count of reads. With the mark at 4 and 10 calls
    // recorded, the loop looks at six calls, and the next TakeReads starts at the eleventh.
    readsTaken_ = calls.size();
    return reads;
}

// Counts from the first call and leaves the mark alone, so it can be mixed freely with TakeReads.
size_t ReaderRig::Reads() {
    size_t reads = 0;
    for (const ServiceCall& call : records_.Calls()) {
        reads += call.service == Service::kReadMemory ? 1 : 0;
    }
    return reads;
}
