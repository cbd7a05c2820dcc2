#include "insight/waiter_walk.h"

#include "panes/pane_cells.h"
#include "target/kernel_symbols.h"
#include "target/symbol_table.h"

#include <algorithm>
#include <map>
#include <set>

namespace {
constexpr char kEmptyQueue[] = "TSK_NONE";
constexpr char kWaiterPrefix[] = "TASK ID:";
constexpr uint32_t kMaxId = 0xFFFF;
constexpr char kControlTable[] = "ctrtbl";
constexpr char kNextLink[] = "nid";
constexpr unsigned kPointerSize = 4;
constexpr uint32_t kMaxLinkSize = 4;

// Where the links are: the control block table and the link in a block.
struct LinkPlace {
    uint32_t controlTable = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

bool FindLinks(const SymbolTable* symbols, StopReader& reader, LinkPlace& place, std::string& unknown) {
    uint32_t configuration = 0;
    MemberPlace table;
    MemberPlace link;
    if (symbols == nullptr) {
        unknown = "no program symbols to find the queue links by";
        return false;
    }
    if (!symbols->AddressOf(kernel_symbol::kCnstbl, configuration) ||
        !symbols->FindMember(kernel_symbol::kCnstbl, kControlTable, table)) {
        unknown = "the program's debug information has no _kernel_cnstbl.ctrtbl";
        return false;
    }
    if (!symbols->FindMember(kernel_symbol::kTcb, kNextLink, link) || link.size == 0 ||
        link.size > kMaxLinkSize) {
        unknown = "the program's debug information has no _kernel_tcb.nid";
        return false;
    }
    std::optional<uint32_t> controlTable = reader.ReadValue(configuration + table.offset, kPointerSize);
    if (!controlTable) {
        unknown = "_kernel_cnstbl.ctrtbl is unreadable";
        return false;
    }
    place.controlTable = *controlTable;
    place.offset = link.offset;
    place.size = link.size;
    return true;
}

// Every task's next link, by task ID; a task whose link cannot be read is absent.
std::map<uint32_t, uint32_t> ReadLinks(const std::vector<PaneTask>& tasks, const LinkPlace& place,
                                       StopReader& reader) {
    std::vector<ByteRange> entries;
    for (const PaneTask& task : tasks) {
        entries.push_back({place.controlTable + kPointerSize * task.id, kPointerSize});
    }
    std::vector<std::optional<std::vector<uint8_t>>> blocks = reader.Read(entries);
    std::vector<ByteRange> links;
    std::vector<uint32_t> linkOf;
    for (size_t i = 0; i < tasks.size(); ++i) {
        if (blocks[i]) {
            links.push_back({LittleEndian(blocks[i]->data(), kPointerSize) + place.offset, place.size});
            linkOf.push_back(tasks[i].id);
        }
    }
    std::vector<std::optional<std::vector<uint8_t>>> read = reader.Read(links);
    std::map<uint32_t, uint32_t> next;
    for (size_t i = 0; i < read.size(); ++i) {
        if (read[i]) {
            next[linkOf[i]] = LittleEndian(read[i]->data(), place.size);
        }
    }
    return next;
}

std::string Task(uint32_t id) {
    return "task " + std::to_string(id);
}

void Walk(WaitQueue& queue, const std::vector<PaneTask>& tasks, const std::map<uint32_t, uint32_t>& next) {
    std::set<uint32_t> met;
    uint32_t link = *queue.head.first;
    std::string from = "the head";
    while (true) {
        if (FindTask(tasks, link) == nullptr) {
            queue.broken =
                from + " links to ID " + std::to_string(link) + ", which is no task: the walk stops";
            return;
        }
        if (!met.insert(link).second) {
            queue.broken = from + " links back to " + Task(link) + ": the queue loops; the walk stops";
            return;
        }
        queue.waiters.push_back(link);
        auto found = next.find(link);
        if (found == next.end()) {
            queue.broken = Task(link) + "'s link is unreadable: the walk stops";
            return;
        }
        if (found->second == queue.head.head) {
            return;
        }
        from = Task(link);
        link = found->second;
    }
}
} // namespace

// pane, column of the first waiter, the wait's name, the queue's number above the object's
const std::vector<QueueColumn> kQueueColumns = {
    {"Semaphore", "Waiting Task", "SEM", 0},
    {"Event Flag", "Waiting Task", "FLG", 0},
    {"Data Queue", "Receive-Waiting Task", "RDTQ", 0},
    {"Data Queue", "Send-Waiting Task", "SDTQ", 1},
    {"MailBox", "Waiting Task", "MBX", 0},
    {"Memory Pool", "Waiting Task", "MPF", 0},
};

std::vector<QueueHead> QueueHeads(const std::string& title, const PaneSnapshot& pane) {
    std::vector<QueueHead> heads;
    if (!pane.hasTable) {
        return heads;
    }
    int idColumn = ColumnOf(pane, "ID");
    for (const std::vector<CellView>& row : pane.rows) {
        std::optional<uint32_t> id = ParseDecimal(TextAt(row, idColumn), kMaxId);
        for (const QueueColumn& queue : kQueueColumns) {
            if (!id || title != queue.pane) {
                continue;
            }
            std::string cell = TextAt(row, ColumnOf(pane, queue.column));
            QueueHead head;
            head.object = std::string(queue.kind) + " ID:" + std::to_string(*id);
            head.head = *id + queue.headOffset;
            if (cell.compare(0, sizeof kWaiterPrefix - 1, kWaiterPrefix) == 0) {
                head.first = ParseDecimal(cell.substr(sizeof kWaiterPrefix - 1));
                if (!head.first) {
                    continue;
                }
            } else if (cell != kEmptyQueue) {
                continue; // "-": a row of no object
            }
            heads.push_back(head);
        }
    }
    return heads;
}

std::vector<WaitQueue> WalkQueues(const std::vector<QueueHead>& heads, const std::vector<PaneTask>& tasks,
                                  StopReader& reader, const SymbolTable* symbols, std::string& unknown) {
    std::vector<WaitQueue> queues;
    for (const QueueHead& head : heads) {
        queues.push_back(WaitQueue{head, {}, {}});
    }
    bool anyWaiter =
        std::any_of(heads.begin(), heads.end(), [](const QueueHead& h) { return h.first.has_value(); });
    if (!anyWaiter) {
        return queues;
    }
    LinkPlace place;
    std::map<uint32_t, uint32_t> next;
    if (FindLinks(symbols, reader, place, unknown)) {
        next = ReadLinks(tasks, place, reader);
    }
    for (WaitQueue& queue : queues) {
        if (!queue.head.first) {
            continue;
        }
        if (!unknown.empty()) {
            queue.waiters.push_back(*queue.head.first);
            continue;
        }
        Walk(queue, tasks, next);
    }
    return queues;
}
