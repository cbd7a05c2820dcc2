// The GDB server on the stop's cache, in process: the debugger's reads of
// memory answered from it (the program's read-only bytes from its file), a
// write of the debugger's seen by its next read and the next pane, no byte
// of a stop shown after a resume, and a stop the debugger passes straight on
// named from the kernel's running-task field alone, with no view refreshed.
#include "context/context_layout.h"
#include "context/rebuilt_registers.h"
#include "in_process_server.h"
#include "scripted_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

using Server = InProcessServer;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// The memory reads the board had from request `from` on that took a byte of
// [address, address + length).
long ReadsOf(Server& server, uint32_t address, uint32_t length, size_t from = 0) {
    std::vector<std::string> requests = server.Board().Requests();
    long reads = 0;
    for (size_t i = from; i < requests.size(); ++i) {
        unsigned start = 0;
        unsigned size = 0;
        reads += std::sscanf(requests[i].c_str(), "m%x,%x", &start, &size) == 2 && start < address + length &&
                 address < start + size;
    }
    return reads;
}

// How often the plug-in refreshed the Tasks pane.
unsigned TasksRefreshes(Server& server) {
    for (const auto& pane : server.Plugin().Panes()) {
        if (pane->label.find("Tasks") != std::string::npos) {
            PaneSnapshot snapshot = server.Plugin().Snapshot(*pane);
            return snapshot.updateCount + snapshot.refreshCount;
        }
    }
    return 0;
}

// The Semaphore pane's Count of the kernel's semaphore, as monitor corvane prints it.
std::string SemaphoreCount(Server& server) {
    std::string output;
    EXPECT_EQ(server.Ask("qRcmd," + ToHex("corvane Semaphore"), &output), "OK");
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream cells(line);
        std::string id;
        std::string count;
        if (cells >> id >> count && id == std::to_string(Server::kSemaphore)) {
            return count;
        }
    }
    return "no row in:\n" + output;
}

TEST(ServerCache, TheDebuggersReadsComeFromTheStopsCacheAndTheProgramsFile) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    const uint32_t semaphore = server.Image().ControlBlock(Server::kSemaphore);
    const uint32_t flash = server.Image().CnstblAddress();
    const std::string ram = "m" + Hex(semaphore) + ",4";
    const size_t before = server.Board().Requests().size();
    std::optional<std::string> first = server.Ask(ram);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 8u);
    EXPECT_EQ(server.Ask(ram), first);
    EXPECT_LE(ReadsOf(server, semaphore, 4, before), 1) << "each byte once a stop";
    EXPECT_EQ(server.Ask("m" + Hex(flash) + ",4").value_or("").size(), 8u);
    EXPECT_EQ(ReadsOf(server, flash, 4), 0) << "the read-only bytes the target was seen to hold";
    // Memory the program has not: read as asked, and a refusal refused again.
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(server.Ask("m30000000,4"), "E01");
    }
    EXPECT_EQ(ReadsOf(server, 0x30000000, 4), 1);
    EXPECT_EQ(server.Ask("x" + Hex(semaphore) + ",4"), "")
        << "the binary read is declined: GDB reads with 'm'";
    EXPECT_EQ(server.Ask("m" + Hex(semaphore) + ",zz"), "E01");
}

TEST(ServerCache, ADebuggersWriteIsSeenByItsNextReadAndTheNextPane) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    const std::string count = Hex(server.Image().ControlBlock(Server::kSemaphore)) + ",1";
    EXPECT_EQ(server.Ask("m" + count), "00");
    EXPECT_EQ(SemaphoreCount(server), "0");
    EXPECT_EQ(server.Ask("M" + count + ":07"), "OK");
    EXPECT_EQ(server.Ask("m" + count), "07");
    EXPECT_EQ(SemaphoreCount(server), "7");
}

TEST(ServerCache, AStopAfterAResumeShowsNoByteFromBeforeIt) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    const std::string count = "m" + Hex(server.Image().ControlBlock(Server::kSemaphore)) + ",1";
    EXPECT_EQ(server.Ask(count), "00");
    server.Image().SetSemaphoreCount(Server::kSemaphore, 3); // what the target does while it runs
    ASSERT_TRUE(server.Ask("vCont;s"));
    EXPECT_EQ(server.Ask(count), "03");
}

TEST(ServerCache, AStopTheDebuggerPassesOnIsNamedFromTheRunningTaskFieldAndRefreshesNoView) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    ASSERT_EQ(server.Ask("qfThreadInfo"), "m1,2,3,4");
    const unsigned refreshes = TasksRefreshes(server);
    EXPECT_EQ(server.Ask("vCont;s:2"), "T05thread:2;");
    server.SwitchTo(Server::kWaiting);
    EXPECT_EQ(server.Ask("vCont;s:2"), "T05thread:3;");
    EXPECT_EQ(server.Ask("g"), server.Board().RegisterText()) << "the running task's registers";
    EXPECT_EQ(server.Ask("qC"), "QC3");
    EXPECT_EQ(TasksRefreshes(server), refreshes) << "no view refreshed for the stops";
    // The thread list needs the tasks: now the pane is refreshed.
    EXPECT_EQ(server.Ask("qfThreadInfo"), "m1,2,3,4");
    EXPECT_EQ(TasksRefreshes(server), refreshes + 1);
    EXPECT_EQ(
        FromHex(server.Ask("qThreadExtraInfo,3").value_or("")).rfind("uart_task, RUNNING, priority 4", 0),
        0u);
}

TEST(ServerCache, StatsSayWhatEachCommandOfTheDebuggersCostTheTarget) {
    Server::Options options;
    options.stats = true;
    Server server(options);
    ASSERT_EQ(server.Failure(), "");
    const size_t before = server.Board().Requests().size();
    const std::string count = "m" + Hex(server.Image().ControlBlock(Server::kSemaphore)) + ",4";
    // One command: a device register (read as asked) and a semaphore (a fill
    // of the cache), the semaphore again (from the cache) and a thread query.
    for (const std::string& packet : {std::string("m40000000,4"), count, count, std::string("qC")}) {
        ASSERT_TRUE(server.Ask(packet)) << packet;
    }
    std::vector<std::string> requests = server.Board().Requests();
    unsigned long bytes = 0;
    for (size_t i = before; i < requests.size(); ++i) {
        unsigned address = 0;
        unsigned length = 0;
        ASSERT_EQ(std::sscanf(requests[i].c_str(), "m%x,%x", &address, &length), 2) << requests[i];
        bytes += length;
    }
    EXPECT_EQ(requests.size() - before, 2u);
    EXPECT_TRUE(server.Step()) << "quiet: the command is done";
    const std::string line = "GDB's command: 4 packets from GDB; the target got 2 (2 memory requests of " +
                             std::to_string(bytes) + " bytes, 0 register requests), ";
    EXPECT_NE(server.DashboardText().find(line), std::string::npos) << server.DashboardText();
}

TEST(ServerCache, OnceASecondTasksRegistersAreAskedForEveryTasksSavedContextIsReadAhead) {
    // The tasks' context layout says how far a context reaches: a layout
    // with more words than the Cortex-M3 port's, and with the extended frame
    // where its EXC_RETURN says so, is read ahead as far as it may reach.
    for (const char* name : {"cortex-m3", "cortex-m33"}) {
        SCOPED_TRACE(name);
        std::string error;
        Server::Options options;
        options.contextLayout = LoadContextLayout(name, error);
        ASSERT_TRUE(options.contextLayout) << error;
        const uint32_t reach = MostContextBytes(*options.contextLayout);
        Server server(options);
        ASSERT_EQ(server.Failure(), "");
        const uint32_t waiting = server.ContextOf(Server::kWaiting);
        ASSERT_EQ(server.Ask("qfThreadInfo"), "m1,2,3,4");
        EXPECT_EQ(ReadsOf(server, waiting, reach), 0) << "the thread list reads no context";
        ASSERT_EQ(server.Ask("Hg4"), "OK"); // dormant: no context, no read
        EXPECT_TRUE(server.Ask("g"));
        EXPECT_EQ(ReadsOf(server, waiting, reach), 0);
        ASSERT_EQ(server.Ask("Hg1"), "OK"); // the second task: every context is read ahead
        EXPECT_TRUE(server.Ask("g"));
        EXPECT_EQ(ReadsOf(server, waiting, reach), 1);
        ASSERT_EQ(server.Ask("Hg3"), "OK");
        EXPECT_TRUE(server.Ask("g"));
        EXPECT_EQ(ReadsOf(server, waiting, reach), 1) << "its registers come from what was read ahead";
    }
}

} // namespace
