// Dumps of the demo firmware on QEMU, saved by corvane-host --gdb at its last
// stop and opened with --core: every pane as the live stop showed it; and the
// fault variant, whose dump names the task that faulted and which a core
// reader (gdb-multiarch) unwinds through the exception frame into the task.
#include "host_runner.h"
#include "qemu_emulator.h"
#include "real_fixture.h"

#include <regex>
#include <unistd.h>

namespace {

const std::string kGdb = CORVANE_GDB;
const std::string kFaultElf = std::string(CORVANE_FIRMWARE_VARIANTS) + "/fault.elf";
constexpr unsigned kLimitSeconds = 60;

std::string DumpPath(const std::string& name) {
    return ::testing::TempDir() + name + "_" + std::to_string(getpid()) + ".core";
}

// A stop's JSON without the counts of what the panes went through to get there.
std::string PanesOf(const std::string& json) {
    static const std::regex counts(R"(,"updates":\d+,"refreshes":\d+)");
    return std::regex_replace(json, counts, "");
}

std::string LastLine(const std::string& text) {
    std::vector<std::string> lines = LinesWith(text, {""});
    return lines.empty() ? "" : lines.back();
}

TEST(QemuDump, ADumpOfTheLastStopReopensWithEveryPaneAsTheStopShowedIt) {
    SKIP_WITHOUT_QEMU();
    Emulator board(kFirmwareElf);
    ASSERT_TRUE(board.Started());
    std::string dump = DumpPath("last_stop");
    HostRun live = RunCorvaneHost({"--elf", kFirmwareElf, "--gdb", board.Address(), "--stops", "2",
                                   "--run-ms", "300", "--format", "json", "--dump-at-exit", dump},
                                  kLimitSeconds);
    ASSERT_EQ(live.status, 0) << live.err;
    EXPECT_EQ(LinesWith(live.err, {"corvane-host: stop 2: saved to '" + dump + "' (12 threads, "}).size(), 1u)
        << "the running task and the eleven with saved contexts (the dormant one has none)\n"
        << live.err;

    HostRun reopened = RunCorvaneHost(
        {"--elf", kFirmwareElf, "--core", dump, "--stops", "2", "--format", "json"}, kLimitSeconds);
    ASSERT_EQ(reopened.status, 0) << reopened.err;
    EXPECT_EQ(reopened.err, "");
    std::string shown = PanesOf(LastLine(live.out));
    ASSERT_NE(shown.find("\"RUNNING\""), std::string::npos) << shown;
    EXPECT_EQ(PanesOf(LastLine(reopened.out)), shown);
}

TEST(QemuDump, TheFaultVariantsDumpNamesTheFaultingTaskAndUnwindsIntoIt) {
    SKIP_WITHOUT_QEMU();
    Emulator board(kFaultElf);
    ASSERT_TRUE(board.Started());
    std::string dump = DumpPath("fault");
    // The command task faults at its third command, a few hundred
    // milliseconds in; the last stop is well after it.
    HostRun live = RunCorvaneHost({"--elf", kFaultElf, "--gdb", board.Address(), "--stops", "5", "--run-ms",
                                   "300", "--view", "Tasks", "--dump-at-exit", dump},
                                  kLimitSeconds);
    ASSERT_EQ(live.status, 0) << live.err;
    HostRun reopened = RunCorvaneHost({"--elf", kFaultElf, "--core", dump, "--view", "Tasks"}, kLimitSeconds);
    ASSERT_EQ(reopened.status, 0) << reopened.err;
    std::vector<std::string> running = LinesWith(reopened.out, {"RUNNING"});
    ASSERT_EQ(running.size(), 1u) << reopened.out;
    EXPECT_NE(running[0].find(" command_task "), std::string::npos) << running[0];
    EXPECT_GE(LinesWith(reopened.out, {"WAITING"}).size(), 8u) << "the other tasks wait\n" << reopened.out;
    std::vector<std::string> liveTasks = LinesWith(live.out, {"_task "});
    std::vector<std::string> dumpTasks = LinesWith(reopened.out, {"_task "});
    ASSERT_GE(liveTasks.size(), dumpTasks.size());
    EXPECT_EQ(
        std::vector<std::string>(liveTasks.end() - static_cast<long>(dumpTasks.size()), liveTasks.end()),
        dumpTasks)
        << "the last stop's Tasks pane";

    if (kGdb.empty()) {
        GTEST_SKIP() << "gdb-multiarch is not installed";
    }
    HostRun gdb = RunProgram(kGdb, {"-q", "-batch", "-nx", "-ex", "bt", kFaultElf, dump}, kLimitSeconds);
    ASSERT_EQ(gdb.status, 0) << gdb.out << gdb.err;
    // GDB shows the first frame when it opens the core, then the backtrace.
    size_t opened = gdb.out.find("[Current thread is");
    ASSERT_NE(opened, std::string::npos) << gdb.out << gdb.err;
    std::string backtrace = gdb.out.substr(opened);
    std::vector<std::string> frames = LinesWith(backtrace, {"#"});
    ASSERT_GE(frames.size(), 5u) << gdb.out << gdb.err;
    EXPECT_NE(frames[0].find("port_fault_stop ()"), std::string::npos) << gdb.out;
    EXPECT_NE(frames[1].find("<signal handler called>"), std::string::npos) << gdb.out;
    EXPECT_NE(frames[2].find(" carry_out ("), std::string::npos) << gdb.out;
    EXPECT_NE(frames[3].find(" command_task ("), std::string::npos) << gdb.out;
    EXPECT_NE(frames.back().find(" task_start ()"), std::string::npos) << gdb.out;
    EXPECT_EQ(gdb.err.find("warning"), std::string::npos) << gdb.err;
}

} // namespace
