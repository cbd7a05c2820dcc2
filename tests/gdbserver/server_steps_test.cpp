// Steps through the in-process server: a step of a task that is not running
// runs the target until the kernel switches that task in, and only then
// steps, so that the step ends in that task (or in whatever else stopped the
// target first, or in an error the debugger shows); and an interrupt the
// target drops while it steps is answered at the step's stop.
#include "exchange_checks.h"
#include "in_process_server.h"
#include "scripted_client.h"

#include "real/fake_gdb_stub.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Server = InProcessServer;

constexpr uint32_t kResumePc = 0x2468;  // where the waiting task goes on
constexpr uint32_t kElsewhere = 0x1000; // a breakpoint of the debugger's
constexpr unsigned kPc = 15;
const std::string kBreakpoint = "Z0," + Hex(kResumePc) + ",2";
const std::string kRemoved = "z0," + Hex(kResumePc) + ",2";

// Task 3 waits, with a saved context whose pc is kResumePc.
void Waiting(Server& server) {
    server.SaveContext(Server::kWaiting, {0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0x00, 0x11, 0x22,
                                          0x33, 0xCC, 0x1235, kResumePc, 0x01000000});
}

// Whether `wanted` comes in `requests` in this order (others between).
bool InOrder(const std::vector<std::string>& requests, const std::vector<std::string>& wanted) {
    auto at = requests.begin();
    for (const std::string& request : wanted) {
        at = std::find(at, requests.end(), request);
        if (at == requests.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

// The kernel as the board's continues meet it: at each, the task `runs`
// names is switched in and the processor stops at `pc`; a 0 ends the list,
// and the target then runs until it is interrupted.
struct Switches {
    std::vector<uint32_t> runs;
    uint32_t pc = kResumePc;
};

void Script(Server& server, const Switches& switches) {
    auto next = std::make_shared<size_t>(0);
    server.Board().SetScript(
        [&server, switches, next](const std::string& request) -> std::optional<std::vector<std::string>> {
            if (request != "vCont;c" && request != "c") {
                return std::nullopt;
            }
            if (*next >= switches.runs.size() || switches.runs[*next] == 0) {
                return std::vector<std::string>{};
            }
            server.SwitchTo(switches.runs[(*next)++]);
            server.Board().SetRegister(kPc, switches.pc);
            return std::vector<std::string>{"T05thread:01;"};
        });
}

TEST(ServerSteps, AStepOfATaskThatIsNotRunningEndsInThatTask) {
    struct Case {
        const char* what;
        std::vector<std::string> requests; // the debugger's, the last one the step
        Switches switches;
        std::vector<std::string> heard; // by the board after the breakpoint, in order
    } cases[] = {
        {"switched in at once",
         {"vCont;s:3;c"},
         {{Server::kWaiting}},
         {kBreakpoint, "vCont;c", kRemoved, "vCont;s"}},
        {"another task there first",
         {"vCont;s:3;c"},
         {{Server::kReady, Server::kWaiting}},
         {kBreakpoint, "vCont;c", kRemoved, "vCont;s", kBreakpoint, "vCont;c", kRemoved, "vCont;s"}},
        {"named by Hc", {"Hc3", "s"}, {{Server::kWaiting}}, {kBreakpoint, "c", kRemoved, "s"}},
    };
    for (const Case& c : cases) {
        Server server;
        ASSERT_EQ(server.Failure(), "") << c.what;
        Waiting(server);
        Script(server, c.switches);
        for (size_t i = 0; i + 1 < c.requests.size(); ++i) {
            ASSERT_TRUE(server.Ask(c.requests[i])) << c.what;
        }
        EXPECT_TRUE(HandlePacket(server, c.requests.back(), "T05thread:3;")) << c.what;
        std::vector<std::string> heard = HeardSince(server, kBreakpoint);
        std::vector<std::string> all = server.Board().Requests();
        std::vector<std::string> since(std::find(all.begin(), all.end(), kBreakpoint), all.end());
        EXPECT_TRUE(InOrder(since, c.heard)) << c.what;
        EXPECT_TRUE(server.Board().Breakpoints().empty()) << c.what << ": the server's breakpoint is out";
        EXPECT_TRUE(HandlePacket(server, "qC", "QC3")) << c.what;
    }
}

TEST(ServerSteps, WhatStopsTheTargetBeforeTheTaskRunsEndsTheStep) {
    struct Case {
        const char* what;
        Switches switches;
        bool interrupt; // the debugger interrupts the run
        std::string reply;
    } cases[] = {
        {"the debugger's breakpoint in another task", {{Server::kReady}, kElsewhere}, false, "T05thread:1;"},
        {"the debugger's interrupt", {{0}}, true, "T02thread:2;"},
    };
    for (const Case& c : cases) {
        Server server;
        ASSERT_EQ(server.Failure(), "") << c.what;
        Waiting(server);
        Script(server, c.switches);
        server.Debugger().Send("vCont;s:3;c");
        if (c.interrupt) {
            server.Debugger().SendRaw(InProcessBoard::kInterrupt);
        }
        EXPECT_EQ(server.AwaitReply(), c.reply) << c.what;
        EXPECT_TRUE(server.Board().Breakpoints().empty()) << c.what;
        EXPECT_EQ(Heard(server, "vCont;s"), 0) << c.what << ": nothing stepped";
    }
}

TEST(ServerSteps, AStepThatCannotBeDoneIsRefusedWithAReason) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    Waiting(server);
    server.Board().SetScript([](const std::string& request) -> std::optional<std::vector<std::string>> {
        if (request.rfind("Z0,", 0) == 0) {
            return std::vector<std::string>{""};
        }
        return std::nullopt;
    });
    EXPECT_TRUE(HandlePacket(
        server, "vCont;s:3;c",
        "E.corvane-host: cannot step thread 3: the target set no breakpoint at 0x00002468 ('')"));
    EXPECT_EQ(Heard(server, "vCont;c"), 0);
    EXPECT_TRUE(HandlePacket(server, "qC", "QC2")) << "nothing ran";
}

// QEMU drops an interrupt that comes while it single-steps, or just before:
// the step's stop is the interrupt's.
TEST(ServerSteps, AnInterruptTheTargetDropsWhileSteppingIsAnsweredAtTheStep) {
    struct Case {
        const char* what;
        bool beforeTheStep; // the interrupt comes while the target is halted
        const char* resume;
        std::string reply;
    } cases[] = {
        {"during the step", false, "vCont;s", "T02thread:2;"},
        {"just before the step", true, "vCont;s", "T02thread:2;"},
        {"just before a continue", true, "vCont;c", "T02thread:2;"},
    };
    for (const Case& c : cases) {
        Server server;
        ASSERT_EQ(server.Failure(), "") << c.what;
        if (!c.beforeTheStep) {
            // The step stops when it is done, whatever came meanwhile.
            server.Board().SetScript(
                [](const std::string& request) -> std::optional<std::vector<std::string>> {
                    if (request == "vCont;s") {
                        return std::vector<std::string>{};
                    }
                    if (request == InProcessBoard::kInterrupt) {
                        return std::vector<std::string>{"T05thread:01;"};
                    }
                    return std::nullopt;
                });
        }
        if (c.beforeTheStep) {
            server.Debugger().SendRaw(InProcessBoard::kInterrupt);
            EXPECT_TRUE(server.Step()) << c.what;
        }
        server.Debugger().Send(c.resume);
        if (!c.beforeTheStep) {
            server.Debugger().SendRaw(InProcessBoard::kInterrupt);
        }
        EXPECT_EQ(server.AwaitReply(), c.reply) << c.what;
        // Once: the next step is a step.
        server.Board().SetScript(nullptr);
        EXPECT_TRUE(HandlePacket(server, "vCont;s", "T05thread:2;")) << c.what;
    }
}

} // namespace
