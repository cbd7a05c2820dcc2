// The plug-in's eight panes on the demo firmware running on each QEMU board,
// checked against the kernel itself over many stops: against its own
// invariants, read from the panes and from memory over the same GDB
// connection, and against a RAM image of the emulator taken at a stop.
//
// The kernel changes its tables only in handler mode (service calls, the tick
// and the task switch share one exception priority), so at a stop in thread
// mode every service has finished. A stop lands in thread mode when the stack
// pointer lies in a task's stack (the process stack); in the main stack the
// processor was in a handler, and the tables may be half changed: such stops
// count, but are not checked.
#include "real/firmware_layout.h"
#include "real/host_runner.h"
#include "real/qemu/qemu_emulator.h"
#include "real/real_fixture.h"
#include "support/linked_plugin.h"
#include "target/program_target.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <unistd.h>

namespace {

const char* const kPanes[] = {"Tasks",   "Semaphore",   "Event Flag",     "Data Queue",
                              "MailBox", "Memory Pool", "Cyclic Handler", "System"};
constexpr unsigned kCheckedStops = 30; // stops in thread mode to check
constexpr unsigned kMaxStops = 200;    // a loaded host makes many stops land in a handler
constexpr unsigned kRunMs = 60;
constexpr unsigned kMoreRuns = 4; // a stop's runs beyond the first, on a host too busy to run the emulator
constexpr uint32_t kTickMs = 10;
constexpr unsigned kMaxQueue = 16; // more waiters than tasks: a broken queue

using Panes = std::map<std::string, PaneSnapshot>;

std::string Cell(const PaneSnapshot& pane, size_t row, const std::string& title) {
    for (size_t column = 0; column < pane.columns.size(); ++column) {
        if (pane.columns[column].title == title && row < pane.rows.size()) {
            return pane.rows[row][column].text;
        }
    }
    return "<no " + title + ">";
}

uint32_t Number(const std::string& text, int base = 10) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, base));
}

// "01h:02m:03s:004ms" in milliseconds.
uint64_t ClockMs(const std::string& text) {
    unsigned hours = 0, minutes = 0, seconds = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%uh:%um:%us:%ums", &hours, &minutes, &seconds, &ms) != 4) {
        ADD_FAILURE() << "not a clock: " << text;
    }
    return ((uint64_t{hours} * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

// A task row of the Tasks pane.
struct TaskRow {
    uint32_t id;
    std::string status;
    std::string cause; // "SEM", "SDTQ", "SLEEP", ... or ""
    uint32_t object;   // the object waited on as shown ("SDTQ ID:17" shows 17)
    std::string left;
    uint32_t sp;
    uint32_t base;
    uint32_t size;
};

std::vector<TaskRow> TaskRows(const PaneSnapshot& tasks) {
    std::vector<TaskRow> rows;
    for (size_t row = 0; row < tasks.rows.size(); ++row) {
        TaskRow task{Number(Cell(tasks, row, "ID")),
                     Cell(tasks, row, "Status"),
                     "",
                     0,
                     Cell(tasks, row, "LeftTime"),
                     Number(Cell(tasks, row, "Stack Pointer"), 16),
                     Number(Cell(tasks, row, "Stack Base"), 16),
                     Number(Cell(tasks, row, "Stack Size"))};
        std::string cause = Cell(tasks, row, "Waiting Cause");
        size_t id = cause.find(" ID:");
        task.cause = cause.substr(0, id);
        task.object = id == std::string::npos ? 0 : Number(cause.substr(id + 4));
        rows.push_back(task);
    }
    return rows;
}

class QemuKernel : public ::testing::TestWithParam<QemuBoard> {
protected:
    void SetUp() override {
        SKIP_WITHOUT_QEMU_FOR(board);
        emulator = std::make_unique<Emulator>(board);
        ASSERT_TRUE(emulator->Started());
        std::string error;
        world = std::make_unique<RealWorld>(emulator->Connect(kRunMs, error));
        ASSERT_NE(world->source, nullptr) << error;
        ASSERT_TRUE(plugin.Start(world->Services(), board.device));
        for (const char* label : kPanes) {
            ASSERT_NE(plugin.Session().Open(label), nullptr) << label;
        }
        // The kernel's tables, where the kernel itself finds them.
        uint32_t cnstbl = world->Address("_kernel_cnstbl");
        waique = world->Read32(cnstbl + firmware_layout.cnstbl[kCnsWaique]);
        ctrtbl = world->Read32(cnstbl + firmware_layout.cnstbl[kCnsCtrtbl]);
        systbl = world->Address("_kernel_systbl");
        textStart = world->Address("_stext");
        textEnd = world->Address("_sidata");
        ASSERT_NE(waique, 0u);
        ASSERT_NE(ctrtbl, 0u);
        ASSERT_NE(systbl, 0u);
        ASSERT_LT(textStart, textEnd);
    }

    // Lets the target run, halts it and refreshes every pane; `ms` gets the
    // wall-clock time the stop took, an upper bound of the time it ran.
    Panes Stop(unsigned number, double& ms) {
        std::string error;
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(world->source->NextStop(number, error)) << error;
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        plugin.Session().TargetStop();
        return Snapshots();
    }
    Panes Snapshots() {
        Panes panes;
        for (auto& pane : plugin.Session().Panes()) {
            std::string label = pane->label;
            label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
            panes[label] = plugin.Session().Snapshot(*pane);
        }
        return panes;
    }
    uint32_t StackPointer() {
        uint32_t sp = 0;
        EXPECT_TRUE(world->Evaluate("`SP", sp));
        return sp;
    }

    // The tasks queued on head `head`, read from memory: from the head's first
    // link through the tasks' nid links back to the head.
    std::vector<uint32_t> Queue(uint32_t head) {
        std::vector<uint32_t> tasks;
        for (uint32_t task = world->Read16(waique + head * firmware_layout.waiqueSize);
             task != head && tasks.size() < kMaxQueue;
             task = world->Read16(world->Read32(ctrtbl + 4 * task) + firmware_layout.tcb[kTcbNid])) {
            tasks.push_back(task);
        }
        return tasks;
    }

    // Checks one stop in thread mode; `sp` is the stack pointer register.
    void CheckInvariants(const Panes& panes, uint32_t sp) {
        std::vector<TaskRow> tasks = TaskRows(panes.at("Tasks"));
        uint32_t run = world->Read16(systbl + firmware_layout.systbl[kSysRun]);
        std::map<uint32_t, const TaskRow*> byId;
        unsigned running = 0;
        for (const TaskRow& task : tasks) {
            byId[task.id] = &task;
            if (task.status == "RUNNING") {
                ++running;
                EXPECT_EQ(task.id, run) << "the running task is the kernel's";
                EXPECT_EQ(task.sp, sp) << "the running task's stack pointer is the register";
            }
        }
        EXPECT_EQ(running, 1u);

        // A task shown waiting on an object is in the object's queue.
        for (const TaskRow& task : tasks) {
            if (task.object == 0) {
                continue;
            }
            uint32_t head = task.cause == "SDTQ" ? task.object + 1 : task.object;
            std::vector<uint32_t> queue = Queue(head);
            EXPECT_NE(std::find(queue.begin(), queue.end(), task.id), queue.end())
                << "task " << task.id << " shown waiting on " << task.cause << " " << task.object;
        }

        // An object's waiting task is its queue's first, and that task is
        // shown waiting on it; every task of its queue is.
        struct Column {
            const char* pane;
            const char* title;
            const char* cause;
            uint32_t headOffset; // the data queue's sending side is its ID + 1
        } columns[] = {
            {"Semaphore", "Waiting Task", "SEM", 0},
            {"Event Flag", "Waiting Task", "FLG", 0},
            {"Data Queue", "Receive-Waiting Task", "RDTQ", 0},
            {"Data Queue", "Send-Waiting Task", "SDTQ", 1},
            {"MailBox", "Waiting Task", "MBX", 0},
            {"Memory Pool", "Waiting Task", "MPF", 0},
        };
        for (const Column& column : columns) {
            const PaneSnapshot& pane = panes.at(column.pane);
            for (size_t row = 0; row < pane.rows.size(); ++row) {
                uint32_t object = Number(Cell(pane, row, "ID"));
                std::vector<uint32_t> queue = Queue(object + column.headOffset);
                std::string shown = Cell(pane, row, column.title);
                EXPECT_EQ(shown, queue.empty() ? "TSK_NONE" : "TASK ID:" + std::to_string(queue[0]))
                    << column.pane << " " << object;
                for (uint32_t waiter : queue) {
                    ASSERT_TRUE(byId.count(waiter) == 1) << "no task " << waiter;
                    EXPECT_EQ(byId[waiter]->status, "WAITING") << column.pane << " " << object;
                    EXPECT_EQ(byId[waiter]->cause, column.cause) << "task " << waiter;
                    EXPECT_EQ(byId[waiter]->object, object) << "task " << waiter;
                }
                EXPECT_LE(queue.size(), tasks.size()) << column.pane << " " << object << ": a broken queue";
            }
        }

        // A task that does not run has its context on its own stack, and it
        // goes on in the program's text.
        for (const TaskRow& task : tasks) {
            if (task.status != "READY" && task.status != "WAITING") {
                continue;
            }
            SCOPED_TRACE("task " + std::to_string(task.id) + " (" + task.status + ")");
            SavedContext saved =
                ReadSavedContext(board, task.sp, [this](uint32_t address) { return world->Read32(address); });
            EXPECT_GE(task.sp, task.base);
            EXPECT_LE(saved.resumeSp, task.base + task.size);
            uint32_t pc = world->Read32(saved.frame + kFramePc);
            EXPECT_GE(pc, textStart) << std::hex << pc;
            EXPECT_LT(pc, textEnd) << std::hex << pc;
            if (saved.extended) {
                ++extendedFrames;
            }
        }
    }

    static constexpr uint32_t kFramePc = 24; // the pc's offset in the frame the processor stacked

    const QemuBoard& board = GetParam();
    unsigned extendedFrames = 0; // saved contexts with the floating-point registers

    std::unique_ptr<Emulator> emulator;
    std::unique_ptr<RealWorld> world;
    LinkedPlugin plugin;
    uint32_t waique = 0, ctrtbl = 0, systbl = 0, textStart = 0, textEnd = 0;
};

// Thread mode: the stack pointer is in some task's stack.
bool InThreadMode(const std::vector<TaskRow>& tasks, uint32_t sp) {
    for (const TaskRow& task : tasks) {
        if (sp >= task.base && sp <= task.base + task.size) {
            return true;
        }
    }
    return false;
}

TEST_P(QemuKernel, ThePanesAgreeWithTheKernelAtEveryStop) {
    std::set<std::string> seen;                          // states, wait causes and timeout kinds
    std::map<std::string, std::set<std::string>> values; // changing cells, by pane, object and column
    unsigned checked = 0;
    uint64_t lastClock = 0;
    uint64_t fastest = 0; // the most the clock advanced in one run
    // Cells that change from stop to stop.
    struct Watched {
        const char* pane;
        size_t row;
        const char* title;
    } watched[] = {{"Semaphore", 0, "Count"},         {"Event Flag", 0, "Pattern"},
                   {"Data Queue", 0, "Queue Count"},  {"MailBox", 1, "Next Message"},
                   {"Memory Pool", 0, "Free Blocks"}, {"Cyclic Handler", 2, "Status"}};
    const char* const states[] = {"RUNNING",        "READY", "DORMANT", "SEM",   "FLG",   "SDTQ",
                                  "RDTQ",           "MBX",   "MPF",     "SLEEP", "DELAY", "with timeout",
                                  "without timeout"};
    // Every state shown and every watched cell changed: some show for a few
    // milliseconds of a 100 ms period, so the target stops on past the
    // checked stops until they did (within kMaxStops).
    auto allShown = [&] {
        bool shown = values.size() == std::size(watched) && (!board.fpu || extendedFrames > 0);
        for (const char* state : states) {
            shown = shown && seen.count(state) == 1;
        }
        for (const auto& [cell, texts] : values) {
            shown = shown && texts.size() >= 2;
        }
        return shown;
    };
    for (unsigned stop = 1; stop <= kMaxStops && (checked < kCheckedStops || !allShown()); ++stop) {
        SCOPED_TRACE("stop " + std::to_string(stop));
        double ranMs = 0;
        Panes panes = Stop(stop, ranMs);
        ASSERT_EQ(world->Services().Failure(), "");

        // The clock advances by about the time the target ran: never by more
        // than the ticks the stop's time holds, plus one the emulator had not
        // yet delivered when the last stop came; and not by much less. The
        // emulator's SysTick follows the host's clock, but a host that keeps
        // the emulator from running makes it miss ticks: on an idle host every
        // 60 ms run advanced it by 60 or 70 ms; with four busy processes on the
        // emulator's two cores by 30 to 70 ms, 55 on average; with the boards'
        // tests at once on a host loaded 50 to 70 deep, now and then by 10 ms,
        // and by 2/3 of the runs over a whole test. Such a stop runs on (a few
        // runs at most) until the clock advanced by a third of a run: the
        // stops are then as far apart in the kernel's time as on an idle host.
        // That the board's clock is what its SysTick counts shows at the stops
        // where the host let the emulator run: one of them advanced the clock
        // by nearly the whole run (a clock of half the rate would never).
        uint64_t clock = ClockMs(Cell(panes.at("System"), 0, "Value"));
        unsigned runs = 1;
        for (; stop > 1 && clock - lastClock < kRunMs / 3 && runs <= kMoreRuns; ++runs) {
            double moreMs = 0;
            panes = Stop(stop, moreMs);
            ASSERT_EQ(world->Services().Failure(), "");
            ranMs += moreMs;
            clock = ClockMs(Cell(panes.at("System"), 0, "Value"));
        }
        uint32_t sp = StackPointer();
        if (stop > 1) {
            uint64_t advance = clock - lastClock;
            EXPECT_LE(advance, ranMs + 2 * kTickMs) << "the stop took " << ranMs << " ms";
            EXPECT_GE(advance, kRunMs / 3) << "the target ran " << runs << " times " << kRunMs << " ms";
            fastest = std::max(fastest, advance / runs);
        }
        lastClock = clock;

        std::vector<TaskRow> tasks = TaskRows(panes.at("Tasks"));
        if (!InThreadMode(tasks, sp)) {
            continue;
        }
        ++checked;
        CheckInvariants(panes, sp);
        for (const TaskRow& task : tasks) {
            seen.insert(task.cause.empty() ? task.status : task.cause);
            if (task.status == "WAITING") {
                seen.insert(task.left == "TMO_FEVR" ? "without timeout" : "with timeout");
            }
        }
        for (const Watched& cell : watched) {
            values[std::string(cell.pane) + " " + Cell(panes.at(cell.pane), cell.row, "ID") + " " +
                   cell.title]
                .insert(Cell(panes.at(cell.pane), cell.row, cell.title));
        }
    }

    EXPECT_GE(fastest, kRunMs * 5 / 6) << "the most a " << kRunMs << " ms run advanced the clock";
    EXPECT_GE(checked, kCheckedStops) << "too few stops in thread mode to check";
    for (const char* state : states) {
        EXPECT_EQ(seen.count(state), 1u) << state << " never shown in " << checked << " stops";
    }
    EXPECT_EQ(values.size(), std::size(watched));
    for (const auto& [cell, texts] : values) {
        EXPECT_GE(texts.size(), 2u) << cell << " never changed";
    }
    // Only tasks that use the floating-point unit are stacked with its
    // registers, and those tasks found theirs kept.
    if (board.fpu) {
        EXPECT_GT(extendedFrames, 0u);
        uint32_t fpuCheck = world->Address("fpu_check");
        ASSERT_NE(fpuCheck, 0u);
        EXPECT_GT(world->Read32(fpuCheck), 0u) << "rounds";
        EXPECT_EQ(world->Read32(fpuCheck + 4), 0u) << "rounds that found a floating-point register changed";
    } else {
        EXPECT_EQ(extendedFrames, 0u);
    }
}

TEST_P(QemuKernel, ARamImageOfTheEmulatorGivesTheSamePanesAsTheLiveTarget) {
    double ranMs = 0;
    Stop(1, ranMs);
    Panes live = Stop(2, ranMs);
    uint32_t sp = StackPointer();
    // The RAM the firmware uses: its data, then the main stack.
    uint32_t ramStart = world->Address("_sdata");
    uint32_t ramEnd = world->Address("__stack_top");
    ASSERT_LT(ramStart, ramEnd);
    std::vector<uint8_t> ram(ramEnd - ramStart);
    ASSERT_EQ(world->Services().ReadMemory(ramStart, static_cast<uint32_t>(ram.size()), ram.data()), 1u);
    // A name of its own: the boards' tests, and other runs of them, run at once.
    std::string path =
        ::testing::TempDir() + "qemu_ram_" + board.machine + "_" + std::to_string(getpid()) + ".bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(ram.data(), 1, ram.size(), file), ram.size());
    std::fclose(file);

    char at[16];
    std::snprintf(at, sizeof at, "@0x%08X", ramStart);
    std::string error;
    std::unique_ptr<TargetSource> image = OpenRealTarget({board.elf, {path + at}, "", 0}, error);
    std::remove(path.c_str()); // read when opened
    ASSERT_NE(image, nullptr) << error;
    // The image comes with the registers saved at the stop: the stack pointer.
    auto* target = dynamic_cast<ProgramTarget*>(&image->Services());
    ASSERT_NE(target, nullptr);
    target->SetRegister("SP", sp);
    plugin.Session().SetTarget(&image->Services());
    plugin.Reregister();
    plugin.Session().TargetStop();
    Panes dumped = Snapshots();

    ASSERT_EQ(dumped.size(), live.size());
    for (const char* label : kPanes) {
        const PaneSnapshot& a = live.at(label);
        const PaneSnapshot& b = dumped.at(label);
        ASSERT_EQ(a.rows.size(), b.rows.size()) << label;
        for (size_t row = 0; row < a.rows.size(); ++row) {
            for (size_t column = 0; column < a.rows[row].size(); ++column) {
                EXPECT_EQ(a.rows[row][column].text, b.rows[row][column].text)
                    << label << " row " << row << " " << a.columns[column].title;
                EXPECT_EQ(a.rows[row][column].colour, b.rows[row][column].colour) << label << " row " << row;
            }
        }
    }
    EXPECT_EQ(LinesWith(plugin.Session().Render(*plugin.Session().Panes()[0]), {"RUNNING"}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Boards, QemuKernel, ::testing::ValuesIn(QemuBoards()), BoardName);
INSTANTIATE_TEST_SUITE_P(PrivatePort, QemuKernel, ::testing::Values(PrivatePortBoard()), BoardName);

} // namespace
