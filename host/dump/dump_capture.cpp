/*
 * Gathers what a dump holds from a stopped target. RefreshEveryView redraws the views through a
 * recorder, so that the ranges they read can be saved too. PlanDumpMemory joins those ranges with
 * the writable sections and the task stacks into sorted, disjoint ranges, and CaptureDump reads
 * them and adds registers, program mark and threads. The refresh has to come first, as its
 * StopViews feed both the plan and the thread list; the threads come last, as they are rebuilt
 * from memory and registers already in the dump.
 */
#include "dump/dump_capture.h"

#include "context/layout_choice.h"
#include "dump/program_mark.h"
#include "dump/register_file.h"
#include "threads/thread_table.h"

#include <algorithm>

namespace {

constexpr char kTasksView[] = "Tasks";
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
// A task's stack larger than this is a control block gone bad, not a stack.
constexpr uint32_t kMaxTaskStackBytes = 4u << 20;
constexpr uint32_t kReadChunk = 4096;
constexpr uint32_t kRefusedPiece = 256; // a chunk the target refused is read again in pieces

// The normal memory of the Cortex-M memory map: code, SRAM and external RAM.
// Everything else is device memory or the system control space.
constexpr AddressRange kNormalMemory[] = {
    {0x00000000, 0x40000000},
    {0x60000000, 0x40000000},
};

// Summed in 64 bits, because a range that reaches the top of the address space ends at
// 0x100000000, which would wrap to 0 in 32.
uint64_t End(const AddressRange& range) {
    return uint64_t{range.address} + range.size;
}

// The target's services, noting every range read.
class ReadRecorder : public ForwardingServices {
public:
    ReadRecorder(TargetServices& target, std::vector<AddressRange>& reads)
        : ForwardingServices(target), reads_(reads) {}
    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override {
        // Noted before the read is made, so a range the target refuses is recorded as well. An
        // empty read names no memory and is left out.
        if (length != 0) {
            reads_.push_back({address, length});
        }
        return target_.ReadMemory(address, length, destination);
    }

private:
    std::vector<AddressRange>& reads_;
};

// Each task's stack, as the Tasks pane shows it.
std::vector<AddressRange> TaskStacks(const PaneSnapshot& tasks) {
    std::vector<AddressRange> stacks;
    ThreadTable table = ThreadTable::FromTasksPane(tasks);
    for (uint32_t id : table.Ids()) {
        const TaskThread* task = table.Find(id);
        // Leaves out a task with no known stack size, an implausibly large stack, or one that runs
        // past the address space: base 0xFFFFF000 with 0x2000 bytes would end at 0x100001000.
        if (task != nullptr && task->stackBytes != 0 && task->stackBytes <= kMaxTaskStackBytes &&
            uint64_t{task->stackBase} + task->stackBytes <= kAddressSpace) {
            stacks.push_back({task->stackBase, task->stackBytes});
        }
    }
    return stacks;
}

// Adds only the parts of the range that lie in normal memory, since reading device registers can
// have side effects. A range across a border is cut: 0x200 bytes at 0x3FFFFF00 become 0x100 bytes
// there. A range wholly outside adds nothing.
void AddClipped(std::vector<AddressRange>& ranges, const AddressRange& range) {
    for (const AddressRange& normal : kNormalMemory) {
        uint64_t start = std::max<uint64_t>(range.address, normal.address);
        uint64_t end = std::min(End(range), End(normal));
        if (start < end) {
            ranges.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)});
        }
    }
}

// The whole range must lie within a single section that is not writable; one that merely overlaps
// such a section does not count.
bool InsideFixedSection(const AddressRange& range, const ProgramFacts& program) {
    return std::any_of(program.sections.begin(), program.sections.end(), [&range](const LoadableSection& s) {
        return !s.writable && s.address <= range.address && End(range) <= uint64_t{s.address} + s.size;
    });
}

// Reads a range as the target gives it: runs of bytes it read, without those it refused.
void ReadRange(TargetServices& memory, const AddressRange& range, bool writable, CoreDump& dump,
               CaptureSummary& summary) {
    // Extends the last segment when the new bytes follow it directly with the same writable flag,
    // so successive chunks grow one segment. A refused piece leaves a gap, and the next bytes
    // start a new segment.
    auto keep = [&](uint32_t address, const std::vector<uint8_t>& bytes) {
        DumpSegment* last = dump.segments.empty() ? nullptr : &dump.segments.back();
        if (last != nullptr && uint64_t{last->address} + last->bytes.size() == address &&
            last->writable == writable) {
            last->bytes.insert(last->bytes.end(), bytes.begin(), bytes.end());
        } else {
            dump.segments.push_back({address, bytes, writable});
        }
        summary.bytes += bytes.size();
    };
    for (uint64_t at = range.address; at < End(range); at += kReadChunk) {
        uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(kReadChunk, End(range) - at));
        std::vector<uint8_t> bytes(chunk);
        if (memory.ReadMemory(static_cast<uint32_t>(at), chunk, bytes.data()) != 0) {
            keep(static_cast<uint32_t>(at), bytes);
            continue;
        }
        // One unreadable spot can fail a whole chunk, so the chunk is tried again in pieces, up to
        // 16 for 4096 bytes. Each piece is then either kept or counted as refused.
        for (uint32_t done = 0; done < chunk; done += kRefusedPiece) {
            uint32_t piece = std::min(kRefusedPiece, chunk - done);
            std::vector<uint8_t> part(piece);
            if (memory.ReadMemory(static_cast<uint32_t>(at) + done, piece, part.data()) != 0) {
                keep(static_cast<uint32_t>(at) + done, part);
            } else {
                summary.refused += piece;
            }
        }
    }
}

// The threads for core readers: the one that ran with the processor's
// registers, then every task whose saved context the dump holds, rebuilt as
// the context layout of the program's core says.
std::vector<DumpThread> Threads(const CoreDump& dump, const PaneSnapshot& tasksPane,
                                const ProgramFacts& program) {
    std::vector<DumpThread> threads;
    ThreadTable table = ThreadTable::FromTasksPane(tasksPane);
    DumpThread current{table.Current(), {}};
    if (CoreOf(dump.registers, current.registers)) {
        threads.push_back(current);
    }
    // These spans point into the dump's own segments, which must not change while the spans are in
    // use.
    std::vector<MemorySpan> spans;
    for (const DumpSegment& segment : dump.segments) {
        spans.push_back({segment.address, segment.bytes.data(), segment.bytes.size()});
    }
    // Nothing lies beneath the saved segments, so a context can be rebuilt only from memory the
    // dump itself holds.
    const TargetMemory nothing;
    ContextLayout layout = LayoutForProgram(program.buildAttributes).value_or(ShippedLayout(kDefaultLayout));
    auto read = [&](uint32_t address, uint32_t length, uint8_t* into) {
        return ReadOverlaid(spans, nothing, address, length, into);
    };
    for (uint32_t id : table.Ids()) {
        const TaskThread* task = table.Find(id);
        // The task that ran is left to the processor's registers above, and a task without a saved
        // context has nothing to rebuild from.
        if (id == current.id || task == nullptr || !task->context) {
            continue;
        }
        if (std::optional<RebuiltRegisters> rebuilt = RebuildRegisters(layout, *task->context, read)) {
            threads.push_back({id, CoreRegistersOf(*rebuilt)});
        }
    }
    return threads;
}

} // namespace

StopViews RefreshEveryView(HostSession& session) {
    // Views that are not open yet are opened first, so that the stop below draws them and their
    // reads are recorded. They are not closed again here.
    for (const RegisteredView& view : session.Registrations().Views()) {
        const auto& panes = session.Panes();
        bool open = std::any_of(panes.begin(), panes.end(), [&view](const std::unique_ptr<HostPane>& pane) {
            return pane->label == view.label;
        });
        if (!open) {
            session.Open(view.label);
        }
    }
    StopViews views;
    TargetServices* target = session.Records().Target();
    // Without a target there is nothing to record: the empty result leaves a plan of the writable
    // sections alone.
    if (target == nullptr) {
        return views;
    }
    ReadRecorder recorder(*target, views.reads);
    // The recorder lives only in this function, so the session must get its own target back before
    // the return. TargetStop runs in between, while reads still pass through the recorder.
    session.SetTarget(&recorder);
    session.TargetStop();
    session.SetTarget(target);
    const RegisteredView* tasks = session.FindView(kTasksView);
    for (const auto& pane : session.Panes()) {
        if (tasks != nullptr && pane->label == tasks->label) {
            views.tasks = session.Snapshot(*pane);
        }
    }
    return views;
}

std::vector<AddressRange> PlanDumpMemory(const ProgramFacts& program, const StopViews& views) {
    std::vector<AddressRange> wanted;
    for (const LoadableSection& section : program.sections) {
        if (section.writable) {
            AddClipped(wanted, {section.address, section.size});
        }
    }
    for (const AddressRange& read : views.reads) {
        // A recorded read that runs past the address space is dropped whole, not clipped.
        if (End(read) <= kAddressSpace) {
            AddClipped(wanted, read);
        }
    }
    for (const AddressRange& stack : TaskStacks(views.tasks)) {
        AddClipped(wanted, stack);
    }
    std::sort(wanted.begin(), wanted.end(),
              [](const AddressRange& a, const AddressRange& b) { return a.address < b.address; });
    std::vector<AddressRange> merged;
    for (const AddressRange& range : wanted) {
        // Works only on ranges sorted by address. Those that overlap or just touch become one:
        // 0x100 bytes at 0x20000000 and 0x100 at 0x20000080 give 0x180 bytes at 0x20000000. Taking
        // the larger end keeps a range that lies inside the last one from shortening it.
        if (!merged.empty() && range.address <= End(merged.back())) {
            AddressRange& last = merged.back();
            last.size = static_cast<uint32_t>(std::max(End(last), End(range)) - last.address);
        } else {
            merged.push_back(range);
        }
    }
    return merged;
}

bool CaptureDump(TargetServices& memory, const ProgramFacts& program, const StopRegisters& registers,
                 const StopViews& views, CoreDump& dump, CaptureSummary& summary, std::string& error) {
    dump = CoreDump{};
    summary = CaptureSummary{};
    std::vector<AddressRange> plan = PlanDumpMemory(program, views);
    uint64_t planned = 0;
    for (const AddressRange& range : plan) {
        planned += range.size;
    }
    // Checked before the first read, so an oversized plan costs the target nothing and leaves
    // `dump` empty.
    if (planned > core_dump::kMaxMemoryBytes) {
        error = "the memory to save holds " + std::to_string(planned) + " bytes, more than the " +
                std::to_string(core_dump::kMaxMemoryBytes) + " a dump holds";
        return false;
    }
    for (const AddressRange& range : plan) {
        ReadRange(memory, range, !InsideFixedSection(range, program), dump, summary);
    }
    dump.registers = RegistersFromPacket(LayoutOf(registers.description), registers.packet);
    dump.description = registers.description;
    dump.signal = registers.signal;
    dump.program = MarkOf(program);
    dump.threads = Threads(dump, views.tasks, program);
    return true;
}
