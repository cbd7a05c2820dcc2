// A real gdb-multiarch in batch mode, through corvane-host's GDB server, on
// the firmware running under QEMU's lm3s6965evb board: the kernel's tasks as
// GDB threads that follow the kernel from stop to stop, a waiting task's
// backtrace and registers from its saved context, the panes as monitor
// commands, and GDB's own commands behaving as they do on QEMU directly.
// Every program is started on loopback ports and killed at a bound; the tests
// are skipped without QEMU, the cross compiler or GDB.
#include "gdb_batch.h"
#include "monitor_text.h"
#include "support/child_process.h"

#include "real/host_runner.h"
#include "real/qemu_emulator.h"
#include "real/real_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

namespace {

const std::string kGdb = CORVANE_GDB;
const std::string kStackLabElf = CORVANE_STACK_LAB_ELF;
constexpr unsigned kStartLimitMs = 10000;

#define SKIP_WITHOUT_TOOLS()                                                                                 \
    if (kQemu.empty() || kFirmwareElf.empty() || kGdb.empty()) {                                             \
        GTEST_SKIP() << "qemu-system-arm, arm-none-eabi-gcc or gdb-multiarch is not installed";              \
    }

// A pane's cell may be cut to its column with a '~'.
bool SameText(const std::string& full, const std::string& cell) {
    if (!cell.empty() && cell.back() == '~') {
        return full.compare(0, cell.size() - 1, cell, 0, cell.size() - 1) == 0;
    }
    return full == cell;
}

TEST(GdbThroughServer, TheThreadsAreTheTasksAndFollowTheKernelFromStopToStop) {
    SKIP_WITHOUT_TOOLS();
    Emulator board(kFirmwareElf);
    ServingHost server({"--elf", kFirmwareElf, "--gdb", board.Address(), "--view", "Tasks"});
    ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
    std::string stop = "echo BEGIN-STOP\\n\ninfo threads\nmonitor corvane Tasks\necho END-PANE\\n\n"
                       "printf \"RUN %d\\n\", _kernel_systbl.run\n";
    std::string output = RunGdb(server.Address(),
                                RunThenInterrupt(0.5) + stop + RunThenInterrupt(0.3) + stop +
                                    "break next_reading\ncontinue\n" + stop + "detach\n",
                                kFirmwareElf);
    std::vector<std::string> stops;
    for (size_t at = output.find("BEGIN-STOP"); at != std::string::npos;
         at = output.find("BEGIN-STOP", at + 1)) {
        stops.push_back(output.substr(at, output.find("BEGIN-STOP", at + 1) - at));
    }
    ASSERT_EQ(stops.size(), 3u) << output;
    for (const std::string& text : stops) {
        std::vector<ThreadLine> threads = InfoThreads(text);
        std::vector<TaskRow> rows = TaskRows(Blocks(text, "== Tasks ==").at(0));
        ASSERT_FALSE(rows.empty()) << text;
        uint32_t run = static_cast<uint32_t>(std::stoul(text.substr(text.find("RUN ") + 4)));
        // Every task of the pane is a thread, with its name and status.
        for (const TaskRow& row : rows) {
            auto thread = std::find_if(threads.begin(), threads.end(),
                                       [&row](const ThreadLine& t) { return t.id == row.id; });
            ASSERT_NE(thread, threads.end()) << "task " << row.id << " is no thread:\n" << text;
            EXPECT_TRUE(SameText(thread->name, row.name)) << thread->name << " vs " << row.name;
            EXPECT_EQ(thread->details.find(row.status), 0u) << thread->details;
            EXPECT_EQ(thread->current, row.status == "RUNNING") << thread->details;
            if (row.status == "RUNNING") {
                EXPECT_EQ(row.id, run) << "the kernel's own running task";
            }
        }
        EXPECT_EQ(threads.size(), rows.size() + (run == 0 ? 1 : 0)) << text;
    }
    // A breakpoint in a task's code: that task is the current thread.
    EXPECT_NE(output.find("hit Breakpoint 1, next_reading"), std::string::npos) << output;
    std::vector<ThreadLine> atBreakpoint = InfoThreads(stops[2]);
    auto current =
        std::find_if(atBreakpoint.begin(), atBreakpoint.end(), [](const ThreadLine& t) { return t.current; });
    ASSERT_NE(current, atBreakpoint.end()) << stops[2];
    EXPECT_EQ(current->name, "sampler_task") << stops[2];
    EXPECT_EQ(current->details.find("RUNNING"), 0u) << stops[2];
    EXPECT_NE(output.find("Thread 3 \"sampler_task\" hit Breakpoint 1, next_reading"), std::string::npos)
        << "the stop names the task\n"
        << output;
}

// A task that ran past its stack shows STACK OVERFLOW in its thread's
// details from the first stop after, on the dashboard's Stacks view and as a
// monitor command; corvane-host says so once on standard error.
TEST(GdbThroughServer, AnOverflowedStackIsInItsThreadsDetailsFromTheFirstStopAfter) {
    SKIP_WITHOUT_TOOLS();
    if (kStackLabElf.empty()) {
        GTEST_SKIP() << "the stack lab was not built";
    }
    Emulator board(kStackLabElf);
    ServingHost server(
        {"--elf", kStackLabElf, "--gdb", board.Address(), "--view", "Stacks", "--one-session"});
    ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
    std::string stop =
        "info threads\nmonitor corvane Stacks\necho END-PANE\\n\nmonitor corvane json Stacks\n";
    std::string output =
        RunGdb(server.Address(),
               RunThenInterrupt(0.3) + "echo BEGIN-BEFORE\\n\n" + stop + "set var lab_overrun = 1\n" +
                   RunThenInterrupt(0.3) + "echo BEGIN-AFTER\\n\n" + stop +
                   "printf \"OVERRUNS %d\\n\", lab_overruns\ndetach\n",
               kStackLabElf);
    ASSERT_NE(output.find("OVERRUNS 1"), std::string::npos) << output;
    const std::string overflow = "STACK OVERFLOW: fill gone at the base; below: stack of task 2 (spare_task)";
    std::string before = Section(output, "BEGIN-BEFORE");
    std::string after = Section(output, "BEGIN-AFTER");
    for (const ThreadLine& thread : InfoThreads(before)) {
        EXPECT_EQ(thread.details.find("STACK OVERFLOW"), std::string::npos) << thread.details;
    }
    EXPECT_EQ(before.find(overflow), std::string::npos) << before;
    std::vector<ThreadLine> threads = InfoThreads(after);
    ASSERT_FALSE(threads.empty()) << after;
    for (const ThreadLine& thread : threads) {
        bool overrun = thread.id == 3;
        EXPECT_EQ(thread.details.find("STACK OVERFLOW") != std::string::npos, overrun) << thread.details;
        EXPECT_EQ(thread.name == "overrun_task", overrun) << thread.name;
    }
    EXPECT_NE(after.find(overflow), std::string::npos) << "the monitor command's pane\n" << after;
    EXPECT_NE(after.find("{\"view\":\"Stacks\",\"shown\":true,"), std::string::npos) << after;
    server.Host().Finish(kStartLimitMs);
    const std::string err = server.Host().Err();
    std::string told = "corvane-host: task 3 (overrun_task): " + overflow;
    ASSERT_NE(err.find(told), std::string::npos) << err;
    EXPECT_EQ(err.find(told, err.find(told) + 1), std::string::npos) << "once\n" << err;
    EXPECT_NE(server.Host().Out().find("STACK OVERFLOW"), std::string::npos) << "on the dashboard\n"
                                                                             << server.Host().Out();
}

// The task's backtrace runs from the semaphore's wait service through the
// task's own function; its registers are the words of its saved context.
TEST(GdbThroughServer, AWaitingTasksBacktraceAndRegistersComeFromItsSavedContext) {
    SKIP_WITHOUT_TOOLS();
    Emulator board(kFirmwareElf);
    ServingHost server({"--elf", kFirmwareElf, "--gdb", board.Address(), "--view", "Tasks"});
    ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
    // Picks the first task waiting on a semaphore and its saved context (the
    // "Stack Pointer" cell of the Tasks pane: the kernel's ctx). The sampler
    // waits on one most of the time but on its full queue at some stops, so
    // the target runs on a little until a semaphore has a waiter.
    std::string pick = R"(python
import re, threading
for attempt in range(50):
    found = re.search(r"Thread (\d+) has", gdb.execute("thread find SEM ID:", to_string=True))
    if found is not None:
        break
    threading.Timer(0.05, lambda: gdb.post_event(lambda: gdb.execute("interrupt"))).start()
    gdb.execute("continue")
number = found.group(1)
pane = gdb.execute("monitor corvane Tasks", to_string=True).splitlines()
header = next(line for line in pane if "Stack Pointer" in line)
column = header.index("Stack Pointer")
thread = next(t for t in gdb.selected_inferior().threads() if str(t.num) == number)
task = thread.ptid[1]
row = next(line for line in pane if re.match(r"[> ] %d " % task, line))
print("CTX " + row[column:column + 10])
print("TASK " + thread.name)
gdb.execute("thread " + number)
gdb.execute("echo BEGIN-BT\\n")
gdb.execute("bt")
gdb.execute("echo BEGIN-REGS\\n")
gdb.execute("info registers")
gdb.execute("echo BEGIN-WORDS\\n")
gdb.execute("x/16wx " + row[column:column + 10])
end
)";
    std::string output = RunGdb(server.Address(), RunThenInterrupt(0.5) + pick + "detach\n", kFirmwareElf);
    size_t ctxAt = output.find("CTX 0x");
    ASSERT_NE(ctxAt, std::string::npos) << output;
    size_t nameAt = output.find("TASK ");
    ASSERT_NE(nameAt, std::string::npos) << output;
    std::string task = output.substr(nameAt + 5, output.find('\n', nameAt) - nameAt - 5);
    std::vector<std::string> frames = LinesWith(Section(output, "BEGIN-BT"), {"#"});
    ASSERT_GE(frames.size(), 2u) << output;
    EXPECT_NE(frames[0].find("wai_sem ("), std::string::npos) << frames[0];
    EXPECT_NE(frames[1].find(" in " + task + " ("), std::string::npos) << frames[1];
    EXPECT_EQ(output.find("Backtrace stopped"), std::string::npos) << output;
    uint32_t ctx = static_cast<uint32_t>(std::stoul(output.substr(ctxAt + 4, 10), nullptr, 16));

    std::vector<uint32_t> words;
    std::istringstream dump(Section(output, "BEGIN-WORDS"));
    for (std::string line; std::getline(dump, line);) {
        size_t colon = line.find(':');
        if (line.rfind("0x", 0) != 0 || colon == std::string::npos) {
            continue;
        }
        std::istringstream values(line.substr(colon + 1));
        for (std::string value; values >> value;) {
            words.push_back(static_cast<uint32_t>(std::stoul(value, nullptr, 16)));
        }
    }
    ASSERT_EQ(words.size(), 16u) << output;
    std::map<std::string, uint32_t> registers;
    std::istringstream regs(Section(output, "BEGIN-REGS"));
    for (std::string line; std::getline(regs, line);) {
        std::istringstream fields(line);
        std::string name;
        std::string value;
        if (fields >> name >> value && value.rfind("0x", 0) == 0) {
            registers[name] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
        }
    }
    const char* const saved[] = {"r4", "r5", "r6", "r7", "r8",  "r9", "r10", "r11",
                                 "r0", "r1", "r2", "r3", "r12", "lr", "pc",  "xpsr"};
    for (unsigned word = 0; word < 16; ++word) {
        ASSERT_EQ(registers.count(saved[word]), 1u) << saved[word] << "\n" << output;
        EXPECT_EQ(registers[saved[word]], words[word]) << saved[word] << "\n" << output;
    }
    EXPECT_EQ(registers["sp"], ctx + 64 + ((words[15] & (1u << 9)) != 0 ? 4 : 0)) << output;
}

TEST(GdbThroughServer, MonitorCorvanePrintsThePanesAndOneLineForAnUnknownView) {
    SKIP_WITHOUT_TOOLS();
    Emulator board(kFirmwareElf);
    ServingHost server(
        {"--elf", kFirmwareElf, "--gdb", board.Address(), "--view", "Semaphore", "--one-session"});
    ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
    std::string output = RunGdb(server.Address(),
                                RunThenInterrupt(0.3) + "monitor corvane Semaphore\necho END-PANE\\n\n"
                                                        "echo BEGIN-NONSENSE\\n\nmonitor corvane Nonsense\n"
                                                        "echo END-PANE\\n\ndetach\n",
                                kFirmwareElf);
    ASSERT_EQ(server.Host().Finish(kStartLimitMs), 0) << server.Host().Err();

    std::vector<std::string> monitor = Blocks(output, "== Semaphore ==");
    ASSERT_EQ(monitor.size(), 1u) << output;
    PaneTable pane = ParsePaneText(monitor[0]);
    EXPECT_EQ(pane.titles,
              (std::vector<std::string>{"ID", "Count", "Waiting Task", "Initial Count", "Max Count"}))
        << monitor[0];
    EXPECT_FALSE(pane.rows.empty()) << monitor[0];
    // The dashboard's pane at that stop, on corvane-host's own terminal (drawn
    // at the latest when GDB detaches).
    std::string dashboard = server.Host().Out();
    size_t last = dashboard.rfind("== Semaphore ==");
    ASSERT_NE(last, std::string::npos) << dashboard;
    EXPECT_EQ(dashboard.compare(last, monitor[0].size(), monitor[0]), 0) << monitor[0] << "---\n"
                                                                         << dashboard;

    std::string nonsense = Section(output, "BEGIN-NONSENSE");
    nonsense = nonsense.substr(nonsense.find('\n') + 1);
    nonsense = nonsense.substr(0, nonsense.find(kEndPane));
    EXPECT_EQ(std::count(nonsense.begin(), nonsense.end(), '\n'), 1) << nonsense;
    EXPECT_EQ(nonsense.rfind("corvane: no view 'Nonsense'", 0), 0u) << nonsense;
}

// What GDB says about threads differs through the server (the tasks are
// threads); all else must read the same.
std::string WithoutThreads(const std::string& output) {
    static const std::regex threadNews(R"(^\[(New Thread|Switching to|Inferior 1).*$)");
    static const std::regex hitBy(R"re(^Thread \d+( "[^"]*")? hit )re");
    std::istringstream lines(output);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, threadNews)) {
            kept += std::regex_replace(line, hitBy, "") + "\n";
        }
    }
    return kept;
}

TEST(GdbThroughServer, ABreakpointAStepAndAMemoryWriteBehaveAsWithoutIt) {
    SKIP_WITHOUT_TOOLS();
    const std::string commands = "break main\ncontinue\nstepi\nstepi\ninfo registers pc sp\nbt\n"
                                 "x/4wx 0x2000f000\nset var *(unsigned int *)0x2000f000 = 0x12345678\n"
                                 "x/4wx 0x2000f000\nstep\ninfo registers pc\nx/2i $pc\ndelete\ndetach\n";
    std::string direct;
    {
        Emulator board(kFirmwareElf);
        direct = RunGdb(board.Address(), commands, kFirmwareElf);
    }
    std::string served;
    {
        Emulator board(kFirmwareElf);
        ServingHost server(
            {"--elf", kFirmwareElf, "--gdb", board.Address(), "--view", "Tasks", "--one-session"});
        ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
        served = RunGdb(server.Address(), commands, kFirmwareElf);
        EXPECT_EQ(server.Host().Finish(kStartLimitMs), 0) << server.Host().Err();
    }
    ASSERT_NE(direct.find("0x12345678"), std::string::npos) << direct;
    ASSERT_NE(direct.find("Breakpoint 1, main"), std::string::npos) << direct;
    EXPECT_EQ(WithoutThreads(served), WithoutThreads(direct));
}

} // namespace
