// corvane-host --serve-gdb between a scripted client and a scripted target
// that holds the firmware's kernel: the tasks as threads, registers of a
// blocked task rebuilt from its saved context, stop replies and resumes
// translated, monitor commands, the features each side negotiates, and a
// second client refused.
#include "monitor_text.h"
#include "server_rig.h"

#include "real/host_runner.h"
#include "real/real_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

constexpr uint32_t kRunning = 2;
constexpr uint32_t kBlocked = 3;
constexpr uint32_t kContext = KernelStub::kSpareBase + 0x100;
constexpr uint32_t kAlignedXpsr = 0x01000200; // bit 9: the frame was aligned by one more word

// The 16 words of a saved context: r4..r11, then r0..r3, r12, lr, pc, xPSR.
std::vector<uint32_t> SavedWords(uint32_t xpsr) {
    return {0x44, 0x55, 0x66, 0x77, 0x88, 0x99,   0xAA,   0xBB,
            0x00, 0x11, 0x22, 0x33, 0xCC, 0x1235, 0x2468, xpsr};
}

// The 'g' reply of a blocked task in a layout of r0..r15 and xPSR.
std::string CoreReply(uint32_t sp, uint32_t xpsr) {
    const uint32_t values[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,   0x66,   0x77, 0x88,
                               0x99, 0xAA, 0xBB, 0xCC, sp,   0x1235, 0x2468, xpsr};
    std::string reply;
    for (uint32_t value : values) {
        reply += FakeGdbStub::RegisterHex(value);
    }
    return reply;
}

// Starts the server with `extra` arguments; the test is skipped without firmware.
#define START_OR_SKIP(rig, extra)                                                                            \
    do {                                                                                                     \
        SKIP_WITHOUT_FIRMWARE();                                                                             \
        std::string why;                                                                                     \
        ASSERT_TRUE((rig).Start(why, extra)) << why;                                                         \
    } while (0)

void Blocked(ServerRig& rig, uint32_t xpsr) {
    rig.target.SetRunning(kRunning);
    rig.target.SaveContext(kBlocked, kContext, SavedWords(xpsr));
}

TEST(ServedThreads, TheThreadsAreTheTasksOfTheTasksPane) {
    ServerRig rig;
    SKIP_WITHOUT_FIRMWARE();
    Blocked(rig, kAlignedXpsr);
    START_OR_SKIP(rig, {});
    ScriptedClient& gdb = rig.client;
    ASSERT_TRUE(gdb.Ask("qSupported:multiprocess+;swbreak+;hwbreak+;xmlRegisters=arm"));

    std::string pane;
    ASSERT_EQ(gdb.Ask("qRcmd," + ToHex("corvane Tasks"), &pane), "OK");
    std::vector<TaskRow> rows = TaskRows(pane);
    ASSERT_GE(rows.size(), 3u) << pane;

    std::string list = gdb.Ask("qfThreadInfo").value_or("");
    std::string expected = "m";
    for (const TaskRow& row : rows) {
        char id[16];
        std::snprintf(id, sizeof id, "%x", row.id);
        expected += (expected.size() > 1 ? "," : "") + std::string(id);
    }
    EXPECT_EQ(list, expected) << pane;
    EXPECT_EQ(gdb.Ask("qsThreadInfo"), "l");
    for (const TaskRow& row : rows) {
        std::string info = FromHex(gdb.Ask("qThreadExtraInfo," + ThreadHex(row.id)).value_or(""));
        EXPECT_EQ(info.find(row.name), 0u) << info;
        EXPECT_NE(info.find(row.status), std::string::npos) << info;
        EXPECT_NE(info.find(row.cause), std::string::npos) << info;
    }
    EXPECT_EQ(gdb.Ask("qC"), "QC" + ThreadHex(kRunning));
    EXPECT_EQ(gdb.Ask("?"), "T05thread:" + ThreadHex(kRunning) + ";");

    struct Alive {
        std::string thread;
        const char* reply;
    } alive[] = {{ThreadHex(kBlocked), "OK"}, {"ffff", "E01"}, {"10000", "E01"}, {"zz", "E01"}};
    for (const Alive& a : alive) {
        EXPECT_EQ(gdb.Ask("T" + a.thread), a.reply) << a.thread;
    }
    for (const char* request : {"qfThreadInfo", "qC", "qThreadExtraInfo,3", "T3"}) {
        for (const std::string& seen : rig.target.Requests()) {
            EXPECT_NE(seen, request) << "answered by the target instead of the server";
        }
    }
}

TEST(ServedThreads, ABlockedTasksRegistersComeFromItsSavedContext) {
    struct Case {
        const char* what;
        bool described;
        uint32_t xpsr;
        std::string reply; // 'g' of the blocked task
        uint32_t sp;
    } cases[] = {
        {"aligned frame, described target", true, kAlignedXpsr, CoreReply(kContext + 68, kAlignedXpsr),
         kContext + 68},
        {"plain frame, described target", true, 0x01000000, CoreReply(kContext + 64, 0x01000000),
         kContext + 64},
        // r0..r15 and f0 unavailable, as long as the target's own 'g'.
        {"no description", false, 0x01000000,
         CoreReply(kContext + 64, 0x01000000).substr(0, 16 * 8) + std::string(8, 'x'), kContext + 64},
    };
    for (const Case& c : cases) {
        KernelStub::Options options;
        options.describesRegisters = c.described;
        ServerRig rig(options);
        SKIP_WITHOUT_FIRMWARE();
        Blocked(rig, c.xpsr);
        START_OR_SKIP(rig, {});
        ScriptedClient& gdb = rig.client;
        ASSERT_TRUE(gdb.Ask("qSupported:swbreak+"));

        EXPECT_EQ(gdb.Ask("Hg" + ThreadHex(kBlocked)), "OK") << c.what;
        EXPECT_EQ(gdb.Ask("g"), c.reply) << c.what;
        EXPECT_EQ(gdb.Ask("pd"), FakeGdbStub::RegisterHex(c.sp)) << c.what;
        EXPECT_EQ(gdb.Ask("pf"), FakeGdbStub::RegisterHex(0x2468)) << c.what;
        EXPECT_EQ(gdb.Ask("p7d"), "E01") << c.what << ": no such register";
        // A task that is not running has no registers to write.
        EXPECT_EQ(gdb.Ask("P0=01000000"), "E01") << c.what;
        EXPECT_EQ(gdb.Ask("G" + c.reply), "E01") << c.what;

        // The running task's registers are the processor's: the target's own.
        EXPECT_EQ(gdb.Ask("Hg" + ThreadHex(kRunning)), "OK") << c.what;
        EXPECT_EQ(gdb.Ask("g"), KernelStub::CpuRegisters()) << c.what;
        EXPECT_EQ(gdb.Ask("Hg0"), "OK") << c.what;
        EXPECT_EQ(gdb.Ask("pd"), FakeGdbStub::RegisterHex(KernelStub::kStackPointer)) << c.what;
        EXPECT_EQ(gdb.Ask("Hg63"), "E01") << c.what << ": no such task";

        std::vector<std::string> requests = rig.target.Requests();
        for (const std::string& request : requests) {
            EXPECT_NE(request[0], 'G') << c.what;
            EXPECT_NE(request[0], 'P') << c.what;
        }
        // The server's own, once, for the size of the target's 'g' replies, and
        // the running task's: the blocked task's is never the target's.
        EXPECT_EQ(std::count(requests.begin(), requests.end(), "g"), 2) << c.what;
    }
}

// Before the kernel is found the processor is the one thread, by an id of its
// own, and the target hears of no thread.
TEST(ServedThreads, BeforeTheKernelIsFoundTheProcessorIsTheOneThread) {
    KernelStub::Options options;
    options.blankMemory = true;
    ServerRig rig(options);
    SKIP_WITHOUT_FIRMWARE();
    START_OR_SKIP(rig, {});
    ScriptedClient& gdb = rig.client;
    ASSERT_TRUE(gdb.Ask("qSupported"));
    EXPECT_EQ(gdb.Ask("?"), "T05thread:10000;");
    EXPECT_EQ(gdb.Ask("qfThreadInfo"), "m10000");
    EXPECT_EQ(gdb.Ask("qC"), "QC10000");
    EXPECT_EQ(gdb.Ask("Hg10000"), "OK");
    EXPECT_EQ(gdb.Ask("g"), KernelStub::CpuRegisters());
    EXPECT_EQ(gdb.Ask("vCont;s:10000"), "T05thread:10000;");
    std::vector<std::string> requests = rig.target.Requests();
    for (const char* request : {"qfThreadInfo", "qC", "Hg10000", "vCont;s:10000"}) {
        EXPECT_EQ(std::find(requests.begin(), requests.end(), request), requests.end()) << request;
    }
    EXPECT_NE(std::find(requests.begin(), requests.end(), "vCont;s"), requests.end());
}

TEST(ServedStops, StopRepliesNameTheRunningTaskAndResumesNameNoThread) {
    ServerRig rig;
    SKIP_WITHOUT_FIRMWARE();
    rig.target.SetRunning(kRunning);
    rig.target.Replace(
        "vCont;c", {StubAction::Reply("O" + ToHex("hello\n")), StubAction::Reply("T05thread:01;swbreak:;")});
    START_OR_SKIP(rig, {});
    ScriptedClient& gdb = rig.client;
    ASSERT_TRUE(gdb.Ask("qSupported:swbreak+"));

    // A step of the running task steps the processor; the stop names the task.
    EXPECT_EQ(gdb.Ask("vCont;s:" + ThreadHex(kRunning) + ";c"), "T05thread:" + ThreadHex(kRunning) + ";");

    // The kernel switches tasks while the target runs: the stop and the list follow it.
    rig.target.SetRunning(4);
    ASSERT_TRUE(gdb.Send("vCont;c:" + ThreadHex(kRunning)));
    EXPECT_EQ(gdb.Receive(), "O" + ToHex("hello\n")) << "console output passes as it comes";
    EXPECT_EQ(gdb.Receive(), "T05thread:" + ThreadHex(4) + ";swbreak:;");
    EXPECT_EQ(gdb.Ask("qC"), "QC" + ThreadHex(4));

    std::vector<std::string> requests = rig.target.Requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "vCont;s"), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "vCont;c"), requests.end());
}

TEST(ServedStops, AnInterruptFromTheClientReachesTheRunningTarget) {
    ServerRig rig;
    SKIP_WITHOUT_FIRMWARE();
    rig.target.SetRunning(kRunning);
    START_OR_SKIP(rig, {});
    ScriptedClient& gdb = rig.client;
    ASSERT_TRUE(gdb.Ask("qSupported"));
    ASSERT_TRUE(gdb.Send("c"));
    EXPECT_FALSE(gdb.Receive(200)) << "the target runs";
    rig.target.SetRunning(1);
    ASSERT_TRUE(gdb.SendRaw("\x03"));
    EXPECT_EQ(gdb.Receive(), "T02thread:1;");
    // The server's own interrupt when it attached comes first; the client's follows its 'c'.
    std::vector<std::string> requests = rig.target.Requests();
    auto continued = std::find(requests.begin(), requests.end(), "c");
    ASSERT_NE(continued, requests.end());
    ASSERT_NE(continued + 1, requests.end());
    EXPECT_EQ(*(continued + 1), "\x03");
}

// The stop's cost that --stats reports is what the target heard beyond the
// client's own requests between the stop and the client's next request.
TEST(ServedStops, StatsCountThePacketsTheServerAddsAtAStop) {
    ServerRig rig;
    SKIP_WITHOUT_FIRMWARE();
    rig.target.SetRunning(kRunning);
    START_OR_SKIP(rig, (std::vector<std::string>{"--stats", "--view", "Tasks"}));
    ScriptedClient& gdb = rig.client;
    ASSERT_TRUE(gdb.Ask("qSupported"));
    size_t before = rig.target.Requests().size();
    ASSERT_TRUE(gdb.Ask("vCont;s"));
    // A device register, which the target is asked for as the client asks.
    ASSERT_TRUE(gdb.Ask("m40000000,4"));
    std::vector<std::string> requests = rig.target.Requests();
    auto step = std::find(requests.begin() + static_cast<long>(before), requests.end(), "vCont;s");
    auto next = std::find(step, requests.end(), "m40000000,4");
    ASSERT_NE(next, requests.end());
    long added = next - step - 1;
    EXPECT_GT(added, 0);
    // The dashboard shows the stop, and its cost, once the client is quiet.
    std::string line = "server cost of stop 1: " + std::to_string(added) + " packets, ";
    EXPECT_NE(rig.host->AwaitOutputLine(line, ServerRig::kStartMs), "") << rig.host->Out();

    // A stop the client leaves at once is drawn when it detaches, while the
    // target is still halted; then the target runs on its own.
    ASSERT_TRUE(gdb.Ask("vCont;s"));
    EXPECT_EQ(gdb.Ask("D"), "OK");
    gdb.Close();
    EXPECT_EQ(rig.Finish(), 0) << rig.host->Err();
    EXPECT_NE(rig.host->Out().find("server cost of stop 2: "), std::string::npos) << rig.host->Out();
    std::vector<std::string> after = rig.target.Requests();
    EXPECT_EQ(after.back(), "c");
}

TEST(ServedMonitor, MonitorCorvanePrintsThePanesAndPassesOtherCommandsOn) {
    ServerRig rig;
    START_OR_SKIP(rig, {});
    ScriptedClient& gdb = rig.client;
    ASSERT_TRUE(gdb.Ask("qSupported"));
    struct Case {
        const char* command;
        const char* first; // the first line of the output
        size_t lines;      // 0: any number
    } cases[] = {
        {"corvane",
         "CorvaneLite views: Tasks, Semaphore, Event Flag, Data Queue, MailBox, Memory Pool, "
         "Cyclic Handler, System",
         3},
        {"corvane Tasks", "== Tasks ==", 0},
        {"corvane &Tasks", "== Tasks ==", 0},
        {"  CORVANE   memory pool ", "== Memory Pool ==", 0},
        {"corvane &data queue", "== Data Queue ==", 0},
        {"corvane Nonsense",
         "corvane: no view 'Nonsense' (the views are: Tasks, Semaphore, Event Flag, Data "
         "Queue, MailBox, Memory Pool, Cyclic Handler, System, Stacks, Waiters)",
         1},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(gdb.Ask("qRcmd," + ToHex(c.command), &output), "OK") << c.command;
        EXPECT_EQ(output.substr(0, output.find('\n')), c.first) << c.command;
        if (c.lines != 0) {
            EXPECT_EQ(static_cast<size_t>(std::count(output.begin(), output.end(), '\n')), c.lines) << output;
        }
    }
    std::string output;
    EXPECT_EQ(gdb.Ask("qRcmd," + ToHex("reset halt"), &output), "OK");
    EXPECT_EQ(output, "the target's own monitor\n");
    std::vector<std::string> requests = rig.target.Requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "qRcmd," + ToHex("reset halt")), requests.end());
    EXPECT_EQ(gdb.Ask("qRcmd,zz"), "E01");
}

// The pane of a monitor command is the one corvane-host prints for the same memory.
TEST(ServedMonitor, APaneReadsAsCorvaneHostPrintsIt) {
    ServerRig rig;
    START_OR_SKIP(rig, {});
    std::string output;
    ASSERT_EQ(rig.client.Ask("qRcmd," + ToHex("corvane Semaphore"), &output), "OK");
    HostRun file = RunCorvaneHost({"--elf", kFirmwareElf, "--view", "Semaphore"}, 30);
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_NE(file.out.find("\n" + output), std::string::npos) << output << "\n---\n" << file.out;
}

TEST(ServedFeatures, EachSideNegotiatesItsOwn) {
    KernelStub::Options options;
    options.offersNoAck = true;
    options.packetSize = "200";
    ServerRig rig(options);
    SKIP_WITHOUT_FIRMWARE();
    rig.target.SetRunning(kRunning);
    START_OR_SKIP(rig, {});
    ScriptedClient& gdb = rig.client;
    std::string reply =
        gdb.Ask("qSupported:multiprocess+;swbreak+;hwbreak+;fork-events+;vContSupported+;xmlRegisters=arm")
            .value_or("");
    EXPECT_EQ(reply,
              "PacketSize=1fc;QStartNoAckMode+;qXfer:threads:read+;vContSupported+;qXfer:features:read+");
    std::vector<std::string> requests = rig.target.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_NE(std::find(requests.begin(), requests.end(),
                        "qSupported:swbreak+;hwbreak+;vContSupported+;"
                        "xmlRegisters=arm"),
              requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), "QStartNoAckMode"), requests.end());

    EXPECT_EQ(gdb.Ask("QStartNoAckMode"), "OK");
    gdb.StopAcknowledging();
    EXPECT_EQ(gdb.Ask("qC"), "QC" + ThreadHex(kRunning));
    EXPECT_EQ(gdb.Ask("m0,4").value_or("").size(), 8u) << "passed through without acknowledgements";
}

TEST(ServedClients, ASecondClientIsRefusedWithAMessageAndTheFirstGoesOn) {
    ServerRig rig;
    START_OR_SKIP(rig, {});
    ASSERT_TRUE(rig.client.Ask("qSupported"));
    ScriptedClient quiet; // connects and says nothing
    ASSERT_TRUE(quiet.Connect(rig.Port()));
    ScriptedClient second;
    ASSERT_TRUE(second.Connect(rig.Port()));
    ASSERT_TRUE(second.Send("qSupported:swbreak+"));
    EXPECT_EQ(second.Receive(), "E.corvane-host: another GDB client is attached; one at a time");
    EXPECT_TRUE(second.ClosedWithin(2000));
    EXPECT_TRUE(rig.client.Ask("qC"));
    EXPECT_TRUE(quiet.ClosedWithin(3000)) << "let go once it has had its second";
    EXPECT_EQ(rig.client.Ask("D"), "OK");
    rig.client.Close();
    EXPECT_EQ(rig.Finish(), 0);
    EXPECT_EQ(LinesWith(rig.host->Err(), {"refused a second GDB client"}).size(), 2u) << rig.host->Err();
    EXPECT_EQ(rig.LastErrorLine(), "corvane-host: GDB detached");
}

// Asked for, the server listens on every interface, and says what that risks.
TEST(ServedClients, ListeningBeyondLoopbackIsAskedForAndWarnedOf) {
    SKIP_WITHOUT_FIRMWARE();
    KernelStub target;
    std::string why;
    ASSERT_TRUE(target.Ready(why)) << why;
    ChildProcess host({CORVANE_HOST_PATH, "--elf", kFirmwareElf, "--gdb", target.Address(), "--serve-gdb",
                       "0.0.0.0:0", "--allow-remote-debuggers"});
    EXPECT_NE(host.AwaitErrorLine("waiting for GDB on 0.0.0.0:", ServerRig::kStartMs), "") << host.Err();
    EXPECT_NE(host.Err().find("corvane-host: warning: serving GDB beyond this machine on 0.0.0.0:0, without "
                              "authentication"),
              std::string::npos)
        << host.Err();
}

} // namespace
