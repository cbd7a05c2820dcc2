// gdb-multiarch on the demo firmware under QEMU rebuilds a waiting task's
// registers from its saved context, as the port lays it out (port.h), and
// unwinds it with the firmware's call frame information: from the service's
// trap through the task's function to task_start, where the backtrace ends.
#include "host_runner.h"
#include "qemu_emulator.h"
#include "real_fixture.h"

#include <cstdio>
#include <sstream>

namespace {

const std::string kGdb = CORVANE_GDB;
constexpr unsigned kLimitSeconds = 30;
constexpr unsigned kReplyLimitSeconds = 20; // QEMU on a loaded host answers late
constexpr unsigned kAlarmTask = 2;          // waits on its data queue whenever it is not handling an alarm

// The saved context, word by word: r4 to r11 as PendSV saved them, then the
// frame the processor stacked.
const char* const kContextRegisters[] = {"r4", "r5", "r6", "r7", "r8",  "r9", "r10", "r11",
                                         "r0", "r1", "r2", "r3", "r12", "lr", "pc"};
constexpr unsigned kXpsrWord = 15;
constexpr unsigned kContextBytes = 64;
constexpr unsigned kStackPadded = 0x200;

std::string Script(const std::string& address) {
    std::ostringstream script;
    script << "set pagination off\nset remotetimeout " << kReplyLimitSeconds << "\n"
           << "target remote " << address
           << "\n"
           // Half a second of running, then halted wherever the target is.
           << "python import threading; threading.Timer(0.5, lambda: gdb.post_event(lambda: "
              "gdb.execute(\"interrupt\"))).start()\n"
           << "continue\n"
           << "set $tcb = (T_TCB *)_kernel_cnstbl.ctrtbl[" << kAlarmTask << "]\n"
           << "printf \"state 0x%x\\n\", $tcb->msts\n"
           << "set $ctx = (unsigned int *)$tcb->ctx\n";
    for (unsigned word = 0; word < sizeof kContextRegisters / sizeof kContextRegisters[0]; ++word) {
        script << "set $" << kContextRegisters[word] << " = $ctx[" << word << "]\n";
    }
    script << "set $sp = (unsigned int)$ctx + " << kContextBytes << " + (($ctx[" << kXpsrWord << "] & "
           << kStackPadded << ") ? 4 : 0)\n"
           << "bt\n";
    return script.str();
}

TEST(QemuGdb, AWaitingTasksBacktraceRunsFromItsServiceThroughItsFunctionToTaskStart) {
    SKIP_WITHOUT_QEMU();
    if (kGdb.empty()) {
        GTEST_SKIP() << "gdb-multiarch is not installed";
    }
    Emulator emulator(kFirmwareElf);
    ASSERT_TRUE(emulator.Started());
    std::string path = ::testing::TempDir() + "waiting_task.gdb";
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(Script(emulator.Address()).c_str(), file);
    std::fclose(file);

    HostRun run = RunProgram(kGdb, {"-q", "-batch", "-nx", "-x", path, kFirmwareElf}, kLimitSeconds);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    std::vector<std::string> state = LinesWith(run.out, {"state 0x"});
    ASSERT_EQ(state.size(), 1u) << run.out << run.err;
    EXPECT_EQ(state[0], "state 0x4") << "alarm_task waits on its data queue, without a timeout";
    // Between the trap and task_start: alarm_task, and rcv_dtq inlined into it.
    std::vector<std::string> frames = LinesWith(run.out, {"#"});
    ASSERT_GE(frames.size(), 3u) << run.out << run.err;
    EXPECT_EQ(frames.front().rfind("#0", 0), 0u);
    EXPECT_NE(frames.front().find("in trcv_dtq"), std::string::npos) << frames.front();
    EXPECT_EQ(LinesWith(run.out, {"#", " alarm_task ("}).size(), 1u) << run.out;
    EXPECT_NE(frames.back().find("in task_start"), std::string::npos) << frames.back();
    EXPECT_EQ(run.out.find("Backtrace stopped"), std::string::npos) << run.out;
}

} // namespace
