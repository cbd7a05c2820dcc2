// Dumps through corvane-host's GDB server with a real gdb-multiarch, on the
// firmware under QEMU: "monitor corvane dump" at a stop, and the dump served
// again with --core --serve-gdb, where GDB sees the same threads, backtraces
// and panes as at the stop, continue and step are refused and memory outside
// the dump cannot be read; the fault variant post-mortem, its faulting task
// running and unwound through the exception frame into its own function.
// Skipped without QEMU, the cross compiler or GDB.
#include "gdb_batch.h"

#include "real/host_runner.h"
#include "real/qemu_emulator.h"
#include "real/real_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <unistd.h>

namespace {

const std::string kGdb = CORVANE_GDB;
const std::string kFaultElf = CORVANE_FAULT_ELF;
constexpr unsigned kEndMs = 10000;
constexpr char kViews[][16] = {"Tasks",   "Semaphore",   "Event Flag",     "Data Queue",
                               "MailBox", "Memory Pool", "Cyclic Handler", "System"};
constexpr char kRefusal[] =
    "Remote failure reply: E.corvane-host: this is a dump of a stop: it cannot continue or step";

#define SKIP_WITHOUT_TOOLS()                                                                                 \
    if (kQemu.empty() || kFirmwareElf.empty() || kGdb.empty()) {                                             \
        GTEST_SKIP() << "qemu-system-arm, arm-none-eabi-gcc or gdb-multiarch is not installed";              \
    }

// What GDB is asked at the stop and of the dump: the threads, every thread's
// backtrace and every pane, between BEGIN-STOP and BEGIN-AFTER.
std::string LookAtTheStop() {
    std::string commands = "echo BEGIN-STOP\\n\ninfo threads\nthread apply all bt\n";
    for (const char* view : kViews) {
        commands += std::string("monitor corvane ") + view + "\necho " + kEndPane + "\\n\n";
    }
    return commands + "echo BEGIN-AFTER\\n\n";
}

// A dump's name in corvane-host's working folder, this test's own.
std::string DumpName(const std::string& what) {
    return "gdb_dump_" + what + "_" + std::to_string(getpid()) + ".core";
}

// Where "monitor corvane dump" said it saved the dump, or empty.
std::string SavedTo(const std::string& output) {
    static const std::regex saved("corvane: saved to '([^']+)' \\(");
    std::smatch match;
    return std::regex_search(output, match, saved) ? match[1].str() : "";
}

// The stop as GDB saw it live, then the dump of it served by corvane-host.
struct PostMortem {
    std::string live;
    std::string dumped;
    std::string dump; // the file
    int dumpServerStatus = -1;
};

PostMortem SaveAndServe(const std::string& elf, const std::string& toTheStop, const std::string& name,
                        const std::string& afterwards) {
    PostMortem seen;
    {
        Emulator board(elf);
        ServingHost live({"--elf", elf, "--gdb", board.Address(), "--view", "Tasks", "--one-session"});
        if (live.Address().empty()) {
            seen.live = live.Host().Err();
            return seen;
        }
        seen.live = RunGdb(live.Address(),
                           toTheStop + LookAtTheStop() + "monitor corvane dump " + name + "\ndetach\n", elf);
        live.Host().Finish(kEndMs);
    }
    seen.dump = SavedTo(seen.live);
    if (seen.dump.empty()) {
        return seen;
    }
    ServingHost dumped({"--elf", elf, "--core", seen.dump, "--view", "Tasks", "--one-session"});
    if (dumped.Address().empty()) {
        seen.dumped = dumped.Host().Err();
        return seen;
    }
    seen.dumped = RunGdb(dumped.Address(), LookAtTheStop() + afterwards, elf);
    seen.dumpServerStatus = dumped.Host().Finish(kEndMs);
    return seen;
}

TEST(GdbOnADump, TheDumpShowsTheThreadsBacktracesAndPanesOfItsStopAndDoesNotRun) {
    SKIP_WITHOUT_TOOLS();
    // Memory outside the dump last: the error ends GDB's script.
    PostMortem seen = SaveAndServe(kFirmwareElf, RunThenInterrupt(0.5), DumpName("stop"),
                                   "continue\nstepi\necho BEGIN-MEMORY\\n\nx/4wx 0x40000000\n");
    ASSERT_FALSE(seen.dump.empty()) << seen.live;
    std::string stop = Section(seen.live, "BEGIN-STOP");
    ASSERT_NE(stop.find("RUNNING"), std::string::npos) << seen.live;
    EXPECT_EQ(Blocks(stop, "== ").size(), 8u) << stop;
    EXPECT_EQ(Section(seen.dumped, "BEGIN-STOP"), stop);

    std::string after = Section(seen.dumped, "BEGIN-AFTER");
    EXPECT_EQ(LinesWith(after, {kRefusal}).size(), 2u) << "continue and stepi\n" << after;
    EXPECT_NE(Section(seen.dumped, "BEGIN-MEMORY").find("Cannot access memory at address 0x40000000"),
              std::string::npos)
        << seen.dumped;
    EXPECT_EQ(seen.dumpServerStatus, 0);
    std::remove(seen.dump.c_str());
}

TEST(GdbOnADump, TheFaultVariantPostMortemRunsTheFaultingTaskThroughItsExceptionFrame) {
    SKIP_WITHOUT_TOOLS();
    PostMortem seen = SaveAndServe(kFaultElf, "break port_fault_stop\ncontinue\n", DumpName("fault"),
                                   "echo BEGIN-BT\\n\nbt\ndetach\n");
    ASSERT_FALSE(seen.dump.empty()) << seen.live;
    std::string stop = Section(seen.dumped, "BEGIN-STOP");
    EXPECT_EQ(stop, Section(seen.live, "BEGIN-STOP"));
    std::vector<std::string> current = LinesWith(stop, {"* "});
    ASSERT_EQ(current.size(), 1u) << stop;
    EXPECT_NE(current[0].find("\"command_task\" (RUNNING"), std::string::npos) << current[0];
    std::vector<std::string> frames = LinesWith(Section(seen.dumped, "BEGIN-BT"), {"#"});
    ASSERT_EQ(frames.size(), 5u) << seen.dumped;
    EXPECT_NE(frames[0].find("port_fault_stop ()"), std::string::npos) << frames[0];
    EXPECT_NE(frames[1].find("<signal handler called>"), std::string::npos) << frames[1];
    EXPECT_NE(frames[2].find(" carry_out ("), std::string::npos) << frames[2];
    EXPECT_NE(frames[3].find(" command_task ("), std::string::npos) << frames[3];
    EXPECT_NE(frames[4].find(" task_start ()"), std::string::npos) << frames[4];
    EXPECT_EQ(seen.dumpServerStatus, 0);
    std::remove(seen.dump.c_str());
}

} // namespace
