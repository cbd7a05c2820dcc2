// corvane-host's own views through the GDB server in process: as monitor
// commands, any view as one line of JSON, on the dashboard, and a stack
// overflow in its thread's details where overflows are asked for.
#include "in_process_server.h"
#include "scripted_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using Server = InProcessServer;

std::string Monitor(Server& server, const std::string& command) {
    std::string output;
    EXPECT_EQ(server.Ask("qRcmd," + ToHex(command), &output), "OK") << command;
    return output;
}

std::string Details(Server& server, uint32_t thread) {
    std::optional<std::string> reply = server.Ask("qThreadExtraInfo," + std::to_string(thread));
    return reply ? FromHex(*reply) : "<no reply>";
}

// Whether the server read any of the stack that lies at `base`.
// Whether the board had a memory read that took bytes of the stack past its
// first two 64-byte blocks: a read of a table before the stack takes at most
// one block of it (the stop's cache reads out to 64-byte boundaries), the
// Stacks view all of it.
bool ReadStack(Server& server, uint32_t base) {
    constexpr uint32_t kPastBlocks = 128;
    constexpr uint32_t kProbe = 64;
    std::vector<std::string> requests = server.Board().Requests();
    return std::any_of(requests.begin(), requests.end(), [base](const std::string& request) {
        unsigned from = 0;
        unsigned length = 0;
        return std::sscanf(request.c_str(), "m%x,%x", &from, &length) == 2 &&
               from < base + kPastBlocks + kProbe && base + kPastBlocks < from + length;
    });
}

TEST(ServedHostViews, MonitorCorvaneShowsCorvaneHostsViewsAndAnyViewAsOneLineOfJson) {
    Server server;
    ASSERT_EQ(server.Failure(), "");
    std::string list = Monitor(server, "corvane");
    EXPECT_NE(list.find("\ncorvane-host's views: Stacks, Waiters\n"), std::string::npos) << list;

    std::string waiters = Monitor(server, "corvane waiters");
    EXPECT_EQ(waiters.rfind("== Waiters ==\n", 0), 0u) << waiters;
    std::string semaphore = "SEM ID:" + std::to_string(Server::kSemaphore);
    size_t row = waiters.find(semaphore);
    ASSERT_NE(row, std::string::npos) << waiters;
    std::string line = waiters.substr(row, waiters.find('\n', row) - row);
    for (const char* word : {" 1 ", " 3 ", " uart_task"}) {
        EXPECT_NE(line.find(word), std::string::npos) << "'" << word << "' in " << line;
    }

    struct Case {
        const char* command;
        const char* view;
        size_t rows;
    } cases[] = {
        {"corvane json Tasks", "Tasks", 4},
        {"corvane JSON &tasks", "Tasks", 4},
        {"corvane json Stacks", "Stacks", 4},
        {"corvane json Semaphore", "Semaphore", 1},
    };
    for (const Case& c : cases) {
        std::string output = Monitor(server, c.command);
        ASSERT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
        nlohmann::json document = nlohmann::json::parse(output, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << output;
        EXPECT_EQ(document["view"], c.view) << c.command;
        EXPECT_EQ(document["shown"], true) << c.command;
        EXPECT_EQ(document["rows"].size(), c.rows) << c.command;
        EXPECT_EQ(document["columns"][0]["title"], "ID") << c.command;
    }
    EXPECT_EQ(
        Monitor(server, "corvane json Nonsense").rfind("corvane: no view 'Nonsense' (the views are: ", 0),
        0u);
}

TEST(ServedHostViews, TheDashboardShowsTheHostViewsItIsGiven) {
    Server::Options options;
    options.views = {"Tasks", "stacks"};
    options.stackFill = 0xA5;
    Server server(options);
    ASSERT_EQ(server.Failure(), "");
    std::string dashboard = server.DashboardText();
    size_t tasks = dashboard.find("== Tasks ==");
    size_t stacks = dashboard.find("== Stacks ==");
    EXPECT_TRUE(tasks != std::string::npos && stacks != std::string::npos && tasks < stacks) << dashboard;
    EXPECT_NE(dashboard.find("0xA5"), std::string::npos) << "the fill found at the bases\n" << dashboard;
}

TEST(ServedHostViews, AThreadsDetailsSayStackOverflowWhereOverflowsAreAskedFor) {
    const std::string kReady = "main_task, READY, priority 4, stack used 256 Bytes (25%)";
    for (bool asked : {true, false}) {
        Server::Options options;
        options.stackFill = 0xA5;
        options.threadOverflows = asked;
        Server server(options);
        ASSERT_EQ(server.Failure(), "");
        TaskSpec overflowed = server.Image().Task(Server::kReady);
        overflowed.stackPeak = overflowed.stackSize; // no fill left at its base
        server.Image().UpdateTask(Server::kReady, overflowed);
        ASSERT_TRUE(server.Ask("vCont;s")); // the target ran into that state: a stop of its own

        EXPECT_EQ(Details(server, Server::kReady), asked ? kReady + ", STACK OVERFLOW" : kReady);
        EXPECT_EQ(Details(server, Server::kWaiting),
                  "uart_task, WAITING, SEM ID:5, priority 4, stack used 256 Bytes (25%)");
        EXPECT_EQ(Details(server, Server::kReady), asked ? kReady + ", STACK OVERFLOW" : kReady);
        // The thread list with the names says the same.
        std::string document = server.Ask("qXfer:threads:read::0,fff").value_or("");
        EXPECT_EQ(document.find("name=\"main_task\">READY, priority 4, stack used 256 Bytes (25%), STACK "
                                "OVERFLOW</thread>") != std::string::npos,
                  asked)
            << document;
        std::string log = server.LogText();
        std::string told = "corvane-host: task 1 (main_task): STACK OVERFLOW: fill gone at the base; below: ";
        size_t at = log.find(told);
        EXPECT_EQ(at != std::string::npos, asked) << log;
        EXPECT_EQ(log.find(told, at + 1), std::string::npos) << "told once\n" << log;
        EXPECT_EQ(ReadStack(server, overflowed.stackBase), asked) << "stacks are read only where asked";
    }
}

} // namespace
