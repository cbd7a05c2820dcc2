// corvane-host's GDB server in process: a scripted debugger's packets against
// a live target attached to an in-process board that holds a small kernel
// (see in_process_server.h), each exchange checked as one line. No
// toolchain, emulator or socket is needed: these tests always run.
#include "dump/core_dump.h"
#include "dump/register_file.h"
#include "exchange_checks.h"
#include "in_process_server.h"
#include "scripted_client.h"

#include "real/stub/fake_gdb_stub.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Server = InProcessServer;

constexpr uint32_t kAlignedXpsr = 0x01000200; // bit 9: the frame was aligned by one more word
constexpr uint32_t kPlainXpsr = 0x01000000;
constexpr uint32_t kSavedPc = 0x2468;

// The 16 words of a saved context: r4..r11, then r0..r3, r12, lr, pc, xPSR.
std::vector<uint32_t> SavedWords(uint32_t xpsr) {
    return {0x44, 0x55, 0x66, 0x77, 0x88, 0x99,   0xAA,     0xBB,
            0x00, 0x11, 0x22, 0x33, 0xCC, 0x1235, kSavedPc, xpsr};
}

// The 'g' reply of r0..r15 and xPSR rebuilt from SavedWords.
std::string CoreReply(uint32_t sp, uint32_t xpsr) {
    const uint32_t values[] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55,   0x66,     0x77, 0x88,
                               0x99, 0xAA, 0xBB, 0xCC, sp,   0x1235, kSavedPc, xpsr};
    std::string reply;
    for (uint32_t value : values) {
        reply += FakeGdbStub::RegisterHex(value);
    }
    return reply;
}

// How many memory reads the board had that took bytes of the saved context
// at `ctx` (the stop's cache reads more than was asked, in blocks).
long ContextReads(Server& server, uint32_t ctx) {
    constexpr unsigned kContextBytes = 64;
    long reads = 0;
    for (const std::string& request : server.Board().Requests()) {
        unsigned from = 0;
        unsigned length = 0;
        reads += std::sscanf(request.c_str(), "m%x,%x", &from, &length) == 2 && from < ctx + kContextBytes &&
                 ctx < from + length;
    }
    return reads;
}

// Before the kernel is found the processor is the one thread, with an id no
// task has; when the kernel appears it keeps that id (while no task runs)
// and the tasks come beside it, so that no id ever names two things.
TEST(ServerDispatch, TheProcessorHasItsOwnIdBeforeAndAfterTheKernelIsFound) {
    Server::Options options;
    options.board.blankMemory = true;
    Server server(options);
    ASSERT_EQ(server.Failure(), "");
    const std::string processor = "10000";
    ExpectExchanges(server,
                    {
                        {"?", "T05thread:" + processor + ";"},
                        {"qfThreadInfo", "m" + processor},
                        {"qsThreadInfo", "l"},
                        {"qC", "QC" + processor},
                        {"T" + processor, "OK"},
                        {"T1", "E01"},
                        {"Hg" + processor, "OK"},
                        {"Hg1", "E01"},
                        {"Hc" + processor, "OK"},
                        {"qThreadExtraInfo," + processor, ToHex("the processor, no kernel found yet")},
                        {"g", server.Board().RegisterText()},
                        {"vCont;s:" + processor, "T05thread:" + processor + ";"},
                    });
    for (const char* request : {"qfThreadInfo", "qC", "Hg10000", "Hc10000", "T10000", "Hg1", "T1"}) {
        EXPECT_EQ(Heard(server, request), 0) << request << " is the server's to answer";
    }
    EXPECT_EQ(Heard(server, "vCont;s"), 1) << "the step names no thread";
    // The registers come from the server's own read at each stop (the
    // attach and the step's), not from another read for the debugger.
    EXPECT_EQ(Heard(server, "g"), 2);

    // The start-up code has set the kernel up; no task runs yet.
    server.Board().SetBlank(false);
    server.Image().SetRunning(0);
    ExpectExchanges(server, {
                                {"vCont;s", "T05thread:" + processor + ";"},
                                {"qfThreadInfo", "m1,2,3,4," + processor},
                                {"qC", "QC" + processor},
                            });
    // A task runs: the processor is no thread of its own, and its id names no task.
    server.Image().SetRunning(Server::kRunning);
    ExpectExchanges(server, {
                                {"vCont;s", "T05thread:2;"},
                                {"qfThreadInfo", "m1,2,3,4"},
                                {"T" + processor, "E01"},
                            });
}

TEST(ServerDispatch, ThreadQueriesAreAnsweredFromTheTasksPane) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    std::vector<Exchange> exchanges = {
        {"qfThreadInfo", "m1,2,3,4"},
        {"qsThreadInfo", "l"},
        {"qC", "QC2"},
        {"qThreadExtraInfo,1", ToHex("main_task, READY, priority 4, stack used 256 Bytes (25%)")},
        {"qThreadExtraInfo,2", ToHex("sampler_task, RUNNING, priority 4")},
        {"qThreadExtraInfo,3", ToHex("uart_task, WAITING, SEM ID:5, priority 4, stack used 256 Bytes (25%)")},
        {"qThreadExtraInfo,4", ToHex("blink_task, DORMANT, priority 4")},
        {"qThreadExtraInfo,63", "E01"},
        {"T3", "OK"},
        {"Tffff", "E01"},
        {"T10000", "E01"}, // the processor is no thread of its own while a task runs
        {"Hc3", "OK"},     // resumes act on the processor, whichever task is named
        {"Hc0", "OK"},
        {"Hc-1", "OK"},
        {"Hc63", "E01"},
        {"?", "T05thread:2;"},
    };
    ExpectExchanges(server, exchanges);
    for (const Exchange& exchange : exchanges) {
        if (exchange.request != "?") {
            EXPECT_EQ(Heard(server, exchange.request), 0) << exchange.request << " reached the target";
        }
    }
}

// The thread list with the tasks' names, read as a debugger reads it: in
// pieces, the document made at its offset 0 and served whole from it even
// when the target changes meanwhile.
TEST(ServerDispatch, TheThreadListDocumentNamesEveryTask) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    std::string document;
    for (size_t offset = 0;;) {
        std::optional<std::string> piece = server.Ask("qXfer:threads:read::" + Hex(offset) + ",40");
        ASSERT_TRUE(piece && !piece->empty());
        document += piece->substr(1);
        offset += piece->size() - 1;
        if ((*piece)[0] == 'l') {
            break;
        }
        server.Image().SetRunning(0);
        ASSERT_TRUE(server.Ask("M20000000,1:00")); // a change: the next document differs
    }
    EXPECT_EQ(document,
              "<?xml version=\"1.0\"?>\n<threads>\n"
              "<thread id=\"1\" name=\"main_task\">READY, priority 4, stack used 256 Bytes (25%)</thread>\n"
              "<thread id=\"2\" name=\"sampler_task\">RUNNING, priority 4</thread>\n"
              "<thread id=\"3\" name=\"uart_task\">WAITING, SEM ID:5, priority 4, stack used 256 Bytes "
              "(25%)</thread>\n"
              "<thread id=\"4\" name=\"blink_task\">DORMANT, priority 4</thread>\n"
              "</threads>\n");
    std::optional<std::string> again = server.Ask("qXfer:threads:read::0,fff");
    ASSERT_TRUE(again);
    EXPECT_NE(again->find("<thread id=\"10000\">the processor, outside every task</thread>"),
              std::string::npos)
        << *again;
    ExpectExchanges(server, {
                                {"qXfer:threads:read:other:0,10", "E01"},
                                {"qXfer:threads:read::zz", "E01"},
                            });
    EXPECT_EQ(Heard(server, "qXfer:threads:read::0,fff"), 0);
}

TEST(ServerDispatch, WithoutARunningTaskTheProcessorIsAThreadOfItsOwn) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    server.Image().SetRunning(0);
    ASSERT_TRUE(server.Ask("M20000000,1:00")); // a change: the threads are read anew
    ExpectExchanges(server, {
                                {"qfThreadInfo", "m1,2,3,4,10000"},
                                {"qC", "QC10000"},
                                {"T10000", "OK"},
                                {"Hg10000", "OK"},
                                {"g", server.Board().RegisterText()},
                            });
}

TEST(ServerDispatch, TheRunningTasksRegistersAreTheTargetsOwn) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    std::string stackPointer = FakeGdbStub::RegisterHex(CortexMStub::kStackPointer);
    // A stop: the server reads the registers once ('g'; the attach read the
    // stack pointer alone).
    EXPECT_TRUE(HandlePacket(server, "vCont;s", "T05thread:2;"));
    const long registersBefore = Heard(server, "g");
    const long stackPointersBefore = Heard(server, "pd");
    ExpectExchanges(server, {
                                {"Hg2", "OK"},
                                {"g", server.Board().RegisterText()},
                                {"pd", stackPointer},
                                {"Hg0", "OK"},
                                {"pf", FakeGdbStub::RegisterHex(0xC000000F)},
                                {"Hg-1", "OK"},
                                {"pd", stackPointer},
                            });
    // The registers the server read at the stop answer 'g' and 'p' alike.
    EXPECT_EQ(registersBefore, 1);
    EXPECT_EQ(Heard(server, "g"), registersBefore);
    EXPECT_EQ(Heard(server, "pd"), stackPointersBefore);
    EXPECT_EQ(Heard(server, "pf"), 0);
    // A write goes to the target, which the server then reads anew: the
    // registers, and the tasks at the next thread query.
    size_t before = server.Board().Requests().size();
    EXPECT_TRUE(HandlePacket(server, "Pd=00100020", "OK"));
    EXPECT_TRUE(HandlePacket(server, "qC", "QC2"));
    std::vector<std::string> after = server.Board().Requests();
    ASSERT_GE(after.size(), before + 3);
    EXPECT_EQ(after[before], "Pd=00100020");
    EXPECT_EQ(after[before + 1], "g");
    EXPECT_EQ(after[before + 2][0], 'm');
}

TEST(ServerDispatch, AWaitingTasksRegistersComeFromItsSavedContextReadOnce) {
    struct Case {
        const char* what;
        bool described;
        uint32_t xpsr;
        uint32_t stackAbove; // sp - ctx
        // 'g' of the layout: r0..r15 and xpsr, or (no description) r0..r15
        // and f0 unavailable, cut where the target's own 'g' ends.
        bool legacy;
        bool stalls = false; // every piece of the description is "m" and no bytes
    } cases[] = {
        {"aligned frame, described target", true, kAlignedXpsr, 68, false},
        {"plain frame, described target", true, kPlainXpsr, 64, false},
        {"no description", false, kPlainXpsr, 64, true},
        {"a description that adds nothing", true, kPlainXpsr, 64, true, true},
    };
    for (const Case& c : cases) {
        Server::Options options;
        options.board.describesRegisters = c.described;
        Server server(options);
        ASSERT_EQ(server.Failure(), "") << c.what;
        unsigned pieces = 0;
        if (c.stalls) {
            // Gives up in the end, so that a server that asks again for ever shows in the count.
            constexpr unsigned kGivesUpAfter = 1000;
            server.Board().SetScript(
                [&pieces](const std::string& request) -> std::optional<std::vector<std::string>> {
                    if (request.rfind("qXfer:features:read:", 0) != 0) {
                        return std::nullopt;
                    }
                    return std::vector<std::string>{++pieces < kGivesUpAfter ? "m" : "E01"};
                });
        }
        ASSERT_TRUE(server.Ask("qSupported:swbreak+")) << c.what; // the target's description is offered
        uint32_t ctx = server.SaveContext(Server::kWaiting, SavedWords(c.xpsr));
        std::string core = CoreReply(ctx + c.stackAbove, c.xpsr);
        std::string all = c.legacy ? core.substr(0, 16 * 8) + std::string(8, 'x') : core;
        ExpectExchanges(server, {
                                    {"Hg3", "OK"},
                                    {"g", all},
                                    {"pd", FakeGdbStub::RegisterHex(ctx + c.stackAbove)},
                                    {"pf", FakeGdbStub::RegisterHex(kSavedPc)},
                                    {"p7d", "E01"}, // no such register in the layout
                                    {"Hg2", "OK"},
                                    {"g", server.Board().RegisterText()},
                                    {"Hg3", "OK"},
                                    {"g", all},
                                });
        EXPECT_EQ(ContextReads(server, ctx), 1) << c.what << ": read once while the target stands still";
        EXPECT_EQ(pieces, c.stalls ? 1u : 0u) << c.what << ": a piece that adds nothing ends the description";

        // A write to the target makes the context stale: read again at the next read.
        EXPECT_TRUE(HandlePacket(server, "M" + Hex(ctx) + ",4:78563412", "OK")) << c.what;
        EXPECT_TRUE(HandlePacket(server, "p4", "78563412")) << c.what;
        EXPECT_EQ(ContextReads(server, ctx), 2) << c.what;
    }
}

// A dormant task has the registers it will start with: pc at its function's
// entry, sp at its stack's top, the Thumb state, lr in the port's task_start
// (here 0: the program has none); a task whose saved context cannot be read
// has none. No task that is not running takes writes.
TEST(ServerDispatch, ADormantTaskStartsAtItsEntryAnUnreadableContextGivesNoRegistersNoneTakesWrites) {
    constexpr uint32_t kUnmapped = 0x30000000;
    Server server;
    ASSERT_EQ(server.Failure(), "");
    ASSERT_TRUE(server.Ask("qSupported:swbreak+"));
    TaskSpec unreadable = server.Image().Task(Server::kReady);
    unreadable.ctx = kUnmapped;
    server.Image().UpdateTask(Server::kReady, unreadable);
    ASSERT_TRUE(server.Ask("M20000000,1:00")); // a change: the threads are read anew

    const TaskSpec& dormant = server.Image().Task(Server::kDormant);
    const uint32_t top = (dormant.stackBase + dormant.stackSize) & ~7u;
    const std::string unavailable = "xxxxxxxx";
    std::string start;
    for (unsigned r = 0; r < 13; ++r) {
        start += unavailable;
    }
    start += FakeGdbStub::RegisterHex(top) + FakeGdbStub::RegisterHex(0) +
             FakeGdbStub::RegisterHex(dormant.entry & ~1u) + FakeGdbStub::RegisterHex(0x01000000);
    ExpectExchanges(server, {
                                {"Hg4", "OK"},
                                {"g", start},
                                {"pd", FakeGdbStub::RegisterHex(top)},
                                {"pe", FakeGdbStub::RegisterHex(0)},
                                {"Hg1", "OK"},
                                {"g", std::string(17 * 8, 'x')},
                                {"pd", unavailable},
                                {"P0=01000000", "E01"},
                                {"Hg3", "OK"},
                                {"G" + std::string(17 * 8, '0'), "E01"},
                                {"Pd=00100020", "E01"},
                                {"Hg63", "E01"},
                                // The failed selection changed nothing.
                                {"pd", FakeGdbStub::RegisterHex(server.ContextOf(Server::kWaiting) + 64)},
                            });
    for (const std::string& request : server.Board().Requests()) {
        EXPECT_NE(request[0], 'G') << request;
        EXPECT_NE(request[0], 'P') << request;
    }
}

TEST(ServerDispatch, MalformedRequestsGetAnErrorReply) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    ExpectExchanges(server, {
                                {"Hgzz", "E01"},
                                {"Hg", "E01"},
                                {"Hczz", "E01"},
                                {"Tzz", "E01"},
                                {"qThreadExtraInfo,", "E01"},
                                {"qThreadExtraInfo,p1.zz", "E01"},
                                {"qRcmd,zz", "E01"},
                                {"qRcmd,abc", "E01"},
                                {"Hg3", "OK"},
                                {"p", "E01"},
                                {"p12345", "E01"},
                                {"pzz", "E01"},
                            });
}

TEST(ServerDispatch, MonitorCorvanePrintsThePanesAndPassesOtherCommandsOn) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    const std::string names =
        "Tasks, Semaphore, Event Flag, Data Queue, MailBox, Memory Pool, Cyclic Handler, System";
    struct Case {
        const char* command;
        std::string first; // the first line of the output
        size_t lines;      // 0: any number
    } cases[] = {
        {"corvane", "CorvaneLite views: " + names, 3},
        {"corvane Tasks", "== Tasks ==", 0},
        {"  CORVANE   memory pool ", "== Memory Pool ==", 0},
        {"corvane &data queue", "== Data Queue ==", 0},
        {"corvane \"Data Queue\"", "== Data Queue ==", 0},
        {"corvane ' Cyclic \t  Handler '", "== Cyclic Handler ==", 0},
        {"corvane Event    Flag", "== Event Flag ==", 0},
        {"corvane \"Data Queue",
         "corvane: no view '\"Data Queue' (the views are: " + names + ", Stacks, Waiters)", 1},
        {"corvane Nonsense", "corvane: no view 'Nonsense' (the views are: " + names + ", Stacks, Waiters)",
         1},
        {"reset halt", "the target's own monitor", 1},
        // The server's commands, then the target's own.
        {" HELP ", "corvane-host's commands:", 0},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(server.Ask("qRcmd," + ToHex(c.command), &output), "OK") << c.command;
        EXPECT_EQ(output.substr(0, output.find('\n')), c.first) << c.command;
        if (c.lines != 0) {
            EXPECT_EQ(static_cast<size_t>(std::count(output.begin(), output.end(), '\n')), c.lines) << output;
        }
    }
    EXPECT_EQ(Heard(server, "qRcmd," + ToHex("reset halt")), 1);
    EXPECT_EQ(Heard(server, "qRcmd," + ToHex("corvane Tasks")), 0);
    std::string help;
    EXPECT_EQ(server.Ask("qRcmd," + ToHex("help"), &help), "OK");
    const std::string targets = "the target's own commands:\nthe target's own monitor\n";
    EXPECT_EQ(help.substr(help.size() - std::min(help.size(), targets.size())), targets) << help;
    EXPECT_EQ(Heard(server, "qRcmd," + ToHex("help")), 1);
}

TEST(ServerDispatch, ReadsTheTargetRefusedAreSaidWhereverTheirPanesShow) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    const std::string refused = " refused by the target; their values read as 0";
    const std::string tasks = "qRcmd," + ToHex("corvane Tasks");
    // The kernel's state in RAM cannot be read at the next stop.
    server.Board().SetScript([](const std::string& request) -> std::optional<std::vector<std::string>> {
        if (request.rfind("m2", 0) == 0) {
            return std::vector<std::string>{"E14"};
        }
        return std::nullopt;
    });
    ASSERT_TRUE(server.Ask("vCont;s"));
    EXPECT_TRUE(server.Step()) << "quiet: the stop is drawn";
    std::string log = server.LogText();
    const std::string stop = "corvane-host: stop 1: ";
    size_t said = log.find(stop);
    ASSERT_NE(said, std::string::npos) << log;
    size_t end = log.find(refused, said);
    ASSERT_NE(end, std::string::npos) << log;
    // "N reads": the stop's, the same number under the dashboard's panes.
    std::string reads = log.substr(said + stop.size(), end - said - stop.size());
    EXPECT_NE(reads.find(" reads"), std::string::npos) << log;
    EXPECT_NE(server.DashboardText().find(reads + refused + "\n"), std::string::npos)
        << server.DashboardText();
    // The monitor's Tasks pane says the reads of its fill: the stop's but the
    // running-task field's, read at the stop before any pane.
    const std::string paneReads = std::to_string(std::stoul(reads) - 1);
    std::string console;
    EXPECT_EQ(server.Ask(tasks, &console), "OK");
    EXPECT_NE(console.find("\ncorvane: " + paneReads + " reads" + refused + "\n"), std::string::npos)
        << console;
    console.clear();
    EXPECT_EQ(server.Ask("qRcmd," + ToHex("corvane json Tasks"), &console), "OK");
    EXPECT_NE(console.find(",\"refusedReads\":" + paneReads + "}"), std::string::npos) << console;

    // A stop whose reads all succeed says nothing of the kind.
    server.Board().SetScript(nullptr);
    ASSERT_TRUE(server.Ask("vCont;s"));
    EXPECT_TRUE(server.Step());
    console.clear();
    EXPECT_EQ(server.Ask(tasks, &console), "OK");
    EXPECT_EQ(console.find(refused), std::string::npos) << console;
    EXPECT_EQ(server.LogText(), log);
}

TEST(ServerDispatch, EachSideNegotiatesItsOwnFeatures) {
    Server::Options options;
    options.board.offersNoAck = true;
    options.board.packetSize = "200";
    Server server(options);
    ASSERT_EQ(server.Failure(), "");
    EXPECT_TRUE(HandlePacket(
        server, "qSupported:multiprocess+;swbreak+;hwbreak+;fork-events+;vContSupported+;xmlRegisters=arm",
        "PacketSize=1fc;QStartNoAckMode+;qXfer:threads:read+;vContSupported+;qXfer:features:read+"));
    EXPECT_EQ(Heard(server, "qSupported:swbreak+;hwbreak+;vContSupported+;xmlRegisters=arm"), 1);
    EXPECT_EQ(Heard(server, "QStartNoAckMode"), 1) << "once, when corvane-host attached";

    EXPECT_TRUE(HandlePacket(server, "QStartNoAckMode", "OK"));
    server.Debugger().StopAcknowledging();
    std::string acknowledged = server.Debugger().Acknowledgements();
    EXPECT_TRUE(HandlePacket(server, "qC", "QC2"));
    EXPECT_EQ(server.Ask("m20000000,4").value_or("").size(), 8u);
    EXPECT_EQ(server.Debugger().Acknowledgements(), acknowledged) << "no '+' after no-acknowledgement mode";
}

TEST(ServerDispatch, APacketLongerThanAdvertisedIsRefusedAndTheSessionGoesOn) {
    Server::Options options;
    options.board.packetSize = "200"; // 508 bytes between '$' and '#', and so for the debugger
    Server server(options);
    ASSERT_EQ(server.Failure(), "");
    ASSERT_EQ(server.Ask("qSupported").value_or("").rfind("PacketSize=1fc;", 0), 0u);
    const std::string data(2 * 0xf7, '0');
    std::string escaped; // 248 '#' bytes, each sent as two
    for (unsigned i = 0; i < 0xf8; ++i) {
        escaped += "}\x03";
    }
    struct Case {
        const char* what;
        std::string sent;    // the packet's bytes between '$' and '#'
        std::string request; // as the server reads it
        bool refused;
    } cases[] = {
        {"as long as advertised", "M020000000,f7:" + data, "M020000000,f7:" + data, false},
        {"a byte longer", "M0020000000,f7:" + data, "M0020000000,f7:" + data, true},
        {"longer once escaped", "X20000000,f8:" + escaped, "X20000000,f8:" + std::string(0xf8, '#'), true},
    };
    for (const Case& c : cases) {
        server.Debugger().SendRaw(FakeGdbStub::Frame(c.sent));
        EXPECT_EQ(server.AwaitReply(), c.refused ? "E01" : "OK") << c.what;
        EXPECT_EQ(Heard(server, c.request), c.refused ? 0 : 1) << c.what;
    }
    EXPECT_TRUE(HandlePacket(server, "qC", "QC2"));
    EXPECT_EQ(
        server.LogText(),
        "corvane-host: refused a packet of 509 bytes from GDB ('M0020000000,f7:000000000...'): it was told "
        "508 at most\n"
        "corvane-host: refused a packet of 509 bytes from GDB ('X20000000,f8:###########...'): it was told "
        "508 at most\n");
}

TEST(ServerDispatch, AResumeNamesNoThreadAndTheStopNamesTheRunningTask) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    // A step of the running task steps the processor, named or not.
    EXPECT_TRUE(HandlePacket(server, "vCont;s:2;c", "T05thread:2;"));
    EXPECT_TRUE(HandlePacket(server, "vCont;s", "T05thread:2;"));
    EXPECT_EQ(Heard(server, "vCont;s"), 2);

    // The kernel switches tasks while the target runs; at the stop the
    // running task is the current thread and the selected one.
    EXPECT_TRUE(HandlePacket(server, "Hg3", "OK"));
    server.SwitchTo(Server::kReady);
    server.Board().SetScript([](const std::string& request) -> std::optional<std::vector<std::string>> {
        if (request == "vCont;c") {
            return std::vector<std::string>{"O" + ToHex("hello\n"), "T05thread:01;swbreak:;"};
        }
        return std::nullopt;
    });
    std::string console;
    EXPECT_EQ(server.Ask("vCont;c:2", &console), "T05thread:1;swbreak:;");
    EXPECT_EQ(console, "hello\n") << "console output passes as it comes";
    EXPECT_EQ(Heard(server, "vCont;c"), 1);
    ExpectExchanges(server,
                    {
                        {"qC", "QC1"},
                        {"g", server.Board().RegisterText()},
                        {"qThreadExtraInfo,2", ToHex("sampler_task, READY, priority 4, stack used 256 "
                                                     "Bytes (25%)")},
                    });
}

TEST(ServerDispatch, WhileTheTargetRunsTheInterruptPassesOnAndRequestsWaitForTheStop) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    server.Debugger().Send("c");
    server.Debugger().Send("qC");
    server.Debugger().SendRaw(InProcessBoard::kInterrupt);
    EXPECT_EQ(server.AwaitReply(), "T02thread:2;");
    EXPECT_EQ(server.AwaitReply(), "QC2");
    std::vector<std::string> requests = server.Board().Requests();
    auto resumed = std::find(requests.begin(), requests.end(), "c");
    ASSERT_NE(resumed, requests.end());
    ASSERT_NE(resumed + 1, requests.end());
    EXPECT_EQ(*(resumed + 1), InProcessBoard::kInterrupt);
    EXPECT_FALSE(server.Board().Running());
}

TEST(ServerDispatch, ATargetThatRunsOnAfterTheInterruptEndsTheSession) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    server.Board().SetScript([](const std::string& request) -> std::optional<std::vector<std::string>> {
        if (request == InProcessBoard::kInterrupt) {
            return std::vector<std::string>{"O" + ToHex("still running\n")};
        }
        return std::nullopt;
    });
    server.Debugger().Send("c");
    server.Debugger().SendRaw(InProcessBoard::kInterrupt);
    ServeResult result = server.RunOut();
    EXPECT_TRUE(result.targetFailed);
    EXPECT_EQ(result.reason, "the target: no reply within 3000 ms to the interrupt");
    EXPECT_EQ(server.Debugger().Take(), std::vector<std::string>{"O" + ToHex("still running\n")})
        << "console output passes on while the stop is awaited";
}

// A kill leaves nothing to serve a next debugger on (the target's server may
// end with the program): it ends the server.
TEST(ServerDispatch, AKillEndsTheServer) {
    struct Case {
        const char* request;
        std::optional<std::string> reply;
    } cases[] = {
        {"k", std::nullopt},
        {"vKill;1", "OK"},
    };
    for (const Case& c : cases) {
        Server server;
        ASSERT_EQ(server.Failure(), "");
        EXPECT_EQ(server.Ask(c.request), c.reply) << c.request;
        EXPECT_FALSE(server.Step()) << c.request << ": the session ended";
        ServeResult result = server.RunOut();
        EXPECT_EQ(result.reason, "GDB killed the target's program") << c.request;
        EXPECT_TRUE(result.EndsServer()) << c.request;
        EXPECT_FALSE(result.targetFailed);
        EXPECT_EQ(Heard(server, c.request), 1) << c.request;
    }
}

TEST(ServerDispatch, ADebuggerThatBreaksTheProtocolEndsTheSession) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason; // part of the session's end
    } cases[] = {
        {"malformed packet", "$qC$qC#00", "GDB: malformed packet from GDB"},
        {"bad checksums", "$qC#00$qC#00$qC#00$qC#00", "bad checksum in 4 packets in a row from GDB"},
        {"a packet too long", "$" + std::string(20000, 'a') + "#00", "packet too long: GDB sent more than"},
        {"bytes outside a packet", "hello", "unexpected byte 'h' from GDB"},
        {"silent in the middle of a packet", "$qThreadExtra", "a packet from GDB broke off"},
        {"disconnects", "", "connection closed by GDB"},
    };
    for (const Case& c : cases) {
        Server server;
        ASSERT_EQ(server.Failure(), "") << c.what;
        ASSERT_TRUE(server.Ask("qSupported")) << c.what;
        server.Debugger().SendRaw(c.bytes);
        if (c.bytes.empty()) {
            server.Debugger().Close();
        }
        ServeResult result = server.RunOut();
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << c.what << ": " << result.reason;
        EXPECT_FALSE(result.targetFailed) << c.what;
        EXPECT_EQ(result.reason.find('\n'), std::string::npos) << c.what;
    }
}

TEST(ServerDispatch, ASecondDebuggerIsRefusedAndTheFirstGoesOn) {
    struct Case {
        const char* what;
        bool running; // the newcomer comes while the target runs
    } cases[] = {{"the first is quiet", false}, {"the target runs", true}};
    for (const Case& c : cases) {
        Server server;
        ASSERT_EQ(server.Failure(), "") << c.what;
        ASSERT_TRUE(server.Ask("qSupported")) << c.what;
        InProcessDebugger second;
        second.Send("qSupported:swbreak+");
        server.Newcomers().Arrive(second.Connect());
        if (c.running) {
            server.Debugger().Send("c");
            server.Debugger().SendRaw(InProcessBoard::kInterrupt);
            EXPECT_EQ(server.AwaitReply(), "T02thread:2;") << c.what;
        } else {
            EXPECT_TRUE(server.Step()) << c.what << ": a quiet step turns the newcomer away";
        }
        EXPECT_EQ(second.Take(),
                  std::vector<std::string>{"E.corvane-host: another GDB client is attached; one at a time"})
            << c.what;
        EXPECT_EQ(server.LogText(), "corvane-host: refused a second GDB client: one is attached\n") << c.what;
        EXPECT_TRUE(HandlePacket(server, "qC", "QC2")) << c.what;
    }
}

// A debugger that connects and says nothing, and whether the server ever
// waited for it (read or wrote with a deadline still to come).
class QuietNewcomer : public RspStream {
public:
    explicit QuietNewcomer(bool& waitedFor) : waitedFor_(waitedFor) {}
    Status Read(char*, size_t, size_t&, int64_t deadline) override {
        waitedFor_ = waitedFor_ || deadline > RspNowMs();
        return Status::kTimeout;
    }
    Status Write(const std::string&, int64_t deadline) override {
        waitedFor_ = waitedFor_ || deadline > RspNowMs();
        return Status::kOk;
    }
    std::string Why() const override { return {}; }

private:
    bool& waitedFor_;
};

TEST(ServerDispatch, NewcomersAreTurnedAwayWithoutTheSessionWaitingForThem) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    bool waitedFor = false;
    server.Newcomers().Arrive(std::make_unique<QuietNewcomer>(waitedFor));
    InProcessDebugger late; // speaks only after the server took it in
    server.Newcomers().Arrive(late.Connect());
    for (unsigned quiet = 0; quiet < 3; ++quiet) {
        EXPECT_TRUE(server.Step());
    }
    EXPECT_FALSE(late.HasPacket());
    late.Send("qSupported:swbreak+");
    EXPECT_TRUE(server.Step());
    EXPECT_EQ(late.Take(),
              std::vector<std::string>{"E.corvane-host: another GDB client is attached; one at a time"});
    EXPECT_FALSE(waitedFor) << "a newcomer that says nothing held up the session";
    EXPECT_TRUE(HandlePacket(server, "qC", "QC2"));
}

// Ctrl-C from the n-th time the server asks for it on.
unsigned askedForCtrlC = 0;
unsigned ctrlCFrom = 0;
bool CtrlC() {
    return ++askedForCtrlC >= ctrlCFrom;
}

TEST(ServerDispatch, CtrlCEndsTheSessionAndStopsATargetTheDebuggerHadRunning) {
    struct Case {
        const char* what;
        const char* request; // sent before Ctrl-C; empty: none
        unsigned from;       // the first time the server's question is answered yes
    } cases[] = {
        {"the debugger is quiet", "", 1},
        {"the debugger had the target running", "c", 2},
    };
    for (const Case& c : cases) {
        askedForCtrlC = 0;
        ctrlCFrom = c.from;
        Server::Options options;
        options.interrupted = &CtrlC;
        Server server(options);
        ASSERT_EQ(server.Failure(), "") << c.what;
        if (*c.request != '\0') {
            server.Debugger().Send(c.request);
        }
        ServeResult result = server.RunOut();
        EXPECT_TRUE(result.interrupted) << c.what;
        EXPECT_EQ(result.reason, "interrupted") << c.what;
        EXPECT_FALSE(server.Board().Running()) << c.what << ": stopped, so that its server takes the detach";
        EXPECT_EQ(Heard(server, InProcessBoard::kInterrupt), *c.request != '\0' ? 2 : 1)
            << c.what << ": the interrupt of the attach, and one to stop the run";
    }
}

TEST(ServerDispatch, StatsSayWhatAStopCostAndTheWholeSession) {
    Server::Options options;
    options.stats = true;
    Server server(options);
    ASSERT_EQ(server.Failure(), "");
    EXPECT_TRUE(HandlePacket(server, "vCont;s", "T05thread:2;"));
    std::vector<std::string> requests = server.Board().Requests();
    auto step = std::find(requests.begin(), requests.end(), "vCont;s");
    ASSERT_NE(step, requests.end());
    long added = requests.end() - step - 1; // the stack pointer and the Tasks pane's reads
    EXPECT_GT(added, 1);
    EXPECT_TRUE(server.Step()) << "quiet: the stop is drawn";
    std::string dashboard = server.DashboardText();
    EXPECT_NE(dashboard.find("######## stop 1: signal 5, thread 2 (sampler_task) runs ########"),
              std::string::npos)
        << dashboard;
    EXPECT_NE(dashboard.find("server cost of stop 1: " + std::to_string(added) + " packets, "),
              std::string::npos)
        << dashboard;
    server.Finish();
    dashboard = server.DashboardText();
    EXPECT_NE(dashboard.find("server cost: 1 stops: " + std::to_string(added) + " packets, "),
              std::string::npos)
        << dashboard;
}

} // namespace

namespace {

TEST(ServerDispatch, ATargetThatDoesNotRunRefusesContinueAndStepAndServesOn) {
    Server::Options options;
    options.runs = false;
    Server server(options);
    ASSERT_EQ(server.Failure(), "");
    for (const char* resume : {"vCont;c", "vCont;s:2", "c", "s", "C05", "S05"}) {
        EXPECT_TRUE(HandlePacket(server, resume,
                                 "E.corvane-host: this is a dump of a stop: it cannot continue or step"));
        EXPECT_EQ(Heard(server, resume), 0) << resume;
    }
    ExpectExchanges(server, {{"qC", "QC2"}, {"g", server.Board().RegisterText()}});
}

// Runs in a folder of its own, the working folder a dump the debugger names goes to.
class InFolder {
public:
    InFolder() {
        char saved[PATH_MAX];
        saved_ = getcwd(saved, sizeof saved) != nullptr ? saved : "";
        folder_ = ::testing::TempDir() + "monitor_dump_" + std::to_string(getpid());
        made_ = mkdir(folder_.c_str(), 0700) == 0 && chdir(folder_.c_str()) == 0;
    }
    ~InFolder() {
        if (!saved_.empty() && chdir(saved_.c_str()) != 0) {
            ADD_FAILURE() << "cannot return to " << saved_;
        }
    }
    bool Made() const { return made_; }
    const std::string& Folder() const { return folder_; }

private:
    std::string saved_;
    std::string folder_;
    bool made_ = false;
};

TEST(ServerDispatch, MonitorCorvaneDumpSavesTheStopAsANewFileOfAPlainName) {
    InFolder in;
    ASSERT_TRUE(in.Made()) << in.Folder();
    Server server;
    ASSERT_EQ(server.Failure(), "");
    const std::string saved = in.Folder() + "/stop.core";
    struct Case {
        const char* command;
        std::string first; // how the output begins
    } cases[] = {
        // The running task, and the two with saved contexts (the dormant one has none).
        {"corvane dump stop.core", "corvane: saved to '" + saved + "' (3 threads, "},
        {"corvane  DUMP   stop.core ", "corvane: dump '" + saved + "' exists already"},
        {"corvane dump ../up.core", "corvane: no dump: '../up.core' is not a plain file name"},
        {"corvane dump /tmp/abs.core", "corvane: no dump: '/tmp/abs.core' is not a plain file name"},
        {"corvane dump .hidden", "corvane: no dump: '.hidden' is not a plain file name"},
        {"corvane dump -x", "corvane: no dump: '-x' is not a plain file name"},
        {"corvane dump", "corvane: no dump: '' is not a plain file name"},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(server.Ask("qRcmd," + ToHex(c.command), &output), "OK") << c.command;
        EXPECT_EQ(output.compare(0, c.first.size(), c.first), 0) << c.command << ": " << output;
    }
    // The dump holds the processor's registers, the Tasks pane's stacks and
    // the kernel's tables; the session goes on.
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(saved.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        bytes.push_back(static_cast<uint8_t>(c));
    }
    std::fclose(file);
    CoreDumpView view;
    std::string error;
    ASSERT_TRUE(DecodeCoreDump(bytes.data(), bytes.size(), view, error)) << error;
    EXPECT_EQ(PacketOf(view.registers), server.Board().RegisterText());
    EXPECT_FALSE(view.segments.empty());
    ExpectExchanges(server, {{"qC", "QC2"}});
    std::remove(saved.c_str());
    rmdir(in.Folder().c_str());
}

} // namespace
