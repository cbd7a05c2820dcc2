// Debuggers one after another on one server, in process: a detach lets the
// target run on its own and keeps the debugger connected ('attach' takes the
// target again), a debugger that comes finds the target halted, the target is
// left between sessions as the last debugger left it, and what ends the
// server (a kill, Ctrl-C) ends it.
#include "exchange_checks.h"
#include "in_process_server.h"
#include "scripted_client.h"

#include <gtest/gtest.h>

namespace {

using Server = InProcessServer;

TEST(ServerSessions, ADetachLetsTheTargetRunAndAnAttachTakesItAgain) {
    for (const char* detach : {"D", "D;1"}) {
        Server server;
        ASSERT_EQ(server.Failure(), "");
        ASSERT_TRUE(HandlePacket(server, "qfThreadInfo", "m1,2,3,4")) << detach;
        size_t heard = server.Board().Requests().size();
        EXPECT_TRUE(HandlePacket(server, detach, "OK"));
        EXPECT_TRUE(server.Board().Running()) << detach << ": let go";
        EXPECT_EQ(server.Board().Requests().back(), "c") << detach << ": resumed, not detached from";
        // Detached: no threads, and nothing reaches the running target.
        ExpectExchanges(
            server, {
                        {"qfThreadInfo", "l"},
                        {"qsThreadInfo", "l"},
                        {"qXfer:threads:read::0,fff", "l<?xml version=\"1.0\"?>\n<threads>\n</threads>\n"},
                        {"?", "W00"},
                        {"qC", "E01"},
                        {"m20000000,4", "E01"},
                        {"vCont;c", "E01"},
                        {"qRcmd," + ToHex("corvane Tasks"), "OK"},
                        {"qRcmd," + ToHex("reset halt"), "OK"},
                    });
        EXPECT_EQ(server.Board().Requests().size(), heard + 1) << detach << ": only the resume";
        std::string said;
        EXPECT_EQ(server.Ask("qRcmd," + ToHex("corvane System"), &said), "OK");
        EXPECT_NE(said.find("GDB is detached and the target runs on its own"), std::string::npos) << said;

        // Attached again: the target halts, the stop names the running task.
        EXPECT_TRUE(HandlePacket(server, "vAttach;1", "T05thread:2;")) << detach;
        EXPECT_FALSE(server.Board().Running()) << detach;
        ExpectExchanges(server, {
                                    {"qfThreadInfo", "m1,2,3,4"}, {"vAttach;1", "E01"}, // attached already
                                });
        ServeResult result = server.Finish();
        EXPECT_EQ(result.reason, "GDB: connection closed by GDB") << detach << ": attached again";
        EXPECT_FALSE(result.EndsServer());
    }
}

TEST(ServerSessions, ADebuggerThatLeavesAfterADetachEndsItsSessionButNotTheServer) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    ASSERT_TRUE(HandlePacket(server, "D", "OK"));
    ServeResult result = server.Finish();
    EXPECT_EQ(result.reason, "GDB detached");
    EXPECT_FALSE(result.EndsServer());
    EXPECT_TRUE(server.Idle()) << "waiting for the next";
    EXPECT_TRUE(server.Board().Running()) << "the target runs on its own meanwhile";
}

// Each debugger finds the target halted and the same threads; between
// sessions the target is as the last one left it: halted, or running.
TEST(ServerSessions, DebuggersComeOneAfterAnotherAndFindTheTargetHalted) {
    struct Case {
        const char* what;
        const char* leave; // the last request before the debugger goes away; "" none
        bool running;      // the target runs between the sessions
    } cases[] = {
        {"left halted", "", false},
        {"left while it ran", "c", true},
        {"left after a detach", "D", true},
    };
    for (const Case& c : cases) {
        Server server;
        ASSERT_EQ(server.Failure(), "") << c.what;
        ASSERT_TRUE(HandlePacket(server, "qfThreadInfo", "m1,2,3,4")) << c.what;
        if (*c.leave != '\0') {
            server.Debugger().Send(c.leave);
        }
        ServeResult first = server.Finish();
        EXPECT_FALSE(first.EndsServer()) << c.what << ": " << first.reason;
        for (int slice = 0; slice < 3; ++slice) {
            EXPECT_TRUE(server.Idle()) << c.what;
        }
        EXPECT_EQ(server.Board().Running(), c.running) << c.what;

        long interrupts = Heard(server, InProcessBoard::kInterrupt);
        server.NextDebugger();
        EXPECT_FALSE(server.Board().Running()) << c.what << ": halted for the debugger";
        EXPECT_EQ(Heard(server, InProcessBoard::kInterrupt), interrupts + (c.running ? 1 : 0)) << c.what;
        ASSERT_TRUE(server.Ask("qSupported:swbreak+")) << c.what;
        ExpectExchanges(server, {
                                    {"?", "T05thread:2;"},
                                    {"qfThreadInfo", "m1,2,3,4"},
                                    {"qC", "QC2"},
                                });
        EXPECT_EQ(server.Finish().reason, "GDB: connection closed by GDB") << c.what;
    }
}

TEST(ServerSessions, ATargetThatStopsByItselfWhileNoOneWatchesIsShownAndStaysHalted) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    ASSERT_TRUE(HandlePacket(server, "D", "OK"));
    server.Finish();
    ASSERT_TRUE(server.Board().Running());
    server.SwitchTo(Server::kReady);
    server.Board().StopsByItself("T0bthread:01;");
    EXPECT_TRUE(server.Idle());
    EXPECT_NE(server.DashboardText().find("signal 11, thread 1 (main_task) runs"), std::string::npos)
        << server.DashboardText();
    long interrupts = Heard(server, InProcessBoard::kInterrupt);
    server.NextDebugger();
    EXPECT_EQ(Heard(server, InProcessBoard::kInterrupt), interrupts) << "halted already";
    EXPECT_TRUE(HandlePacket(server, "qC", "QC1"));
}

// Ctrl-C between sessions ends the server; a target that runs on its own is
// stopped first, so that its server takes the detach that leaves it as found.
bool ctrlC = false;
bool CtrlC() {
    return ctrlC;
}

TEST(ServerSessions, CtrlCBetweenSessionsEndsTheServer) {
    for (bool detached : {false, true}) {
        ctrlC = false;
        Server::Options options;
        options.interrupted = &CtrlC;
        Server server(options);
        ASSERT_EQ(server.Failure(), "");
        if (detached) {
            ASSERT_TRUE(HandlePacket(server, "D", "OK"));
        }
        server.Finish();
        EXPECT_EQ(server.Board().Running(), detached);
        ctrlC = true;
        EXPECT_FALSE(server.Idle()) << detached;
        EXPECT_FALSE(server.Board().Running()) << detached;
    }
}

} // namespace
