// "monitor corvane ...": which commands are the server's, how a label finds
// its view, and the console output packets the text travels in.
#include "monitor_command.h"

#include <gtest/gtest.h>

namespace {

constexpr char kNames[] = "Tasks, Memory Pool, System";

TEST(MonitorCommand, CorvaneAndAViewLabelAreTheServers) {
    struct Case {
        const char* command;
        MonitorRequest::Kind kind;
        const char* label;
    } cases[] = {
        {"corvane", MonitorRequest::kList, ""},
        {"  CorVane \t", MonitorRequest::kList, ""},
        {"corvane Tasks", MonitorRequest::kView, "Tasks"},
        {"corvane   Memory &Pool  ", MonitorRequest::kView, "Memory &Pool"},
        {"corvane json Stacks", MonitorRequest::kJson, "Stacks"},
        {"corvane JSON  Memory &Pool ", MonitorRequest::kJson, "Memory &Pool"},
        {"corvane json", MonitorRequest::kJson, ""},
        {"corvane jsonTasks", MonitorRequest::kView, "jsonTasks"},
        {"corvanex Tasks", MonitorRequest::kNotOurs, ""},
        {"reset halt", MonitorRequest::kNotOurs, ""},
        {"", MonitorRequest::kNotOurs, ""},
    };
    for (const Case& c : cases) {
        MonitorRequest request = ParseMonitorCommand(c.command);
        EXPECT_EQ(request.kind, c.kind) << c.command;
        if (c.kind == MonitorRequest::kView || c.kind == MonitorRequest::kJson) {
            EXPECT_EQ(request.label, c.label) << c.command;
        }
    }
}

TEST(MonitorCommand, TheTextsNameTheViewsAndShowNoControlCharacters) {
    std::string unknown = UnknownViewText("No\x1b[2Jpe", kNames);
    EXPECT_EQ(unknown, "corvane: no view 'No\\x1B[2Jpe' (the views are: Tasks, Memory Pool, System)\n");
    std::string list = ViewListText(kNames, "Stacks, Waiters");
    EXPECT_EQ(list.substr(0, list.find('\n')), "CorvaneLite views: Tasks, Memory Pool, System");
    EXPECT_NE(list.find("\ncorvane-host's views: Stacks, Waiters\n"), std::string::npos) << list;
}

TEST(MonitorCommand, ConsoleOutputPacketsStayWithinThePacketSize) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += static_cast<char>(i);
    }
    for (size_t size : {3, 4, 64, 1000, 4096}) {
        std::string joined;
        std::vector<std::string> packets = ConsoleOutputPackets(text, size);
        for (const std::string& packet : packets) {
            ASSERT_LE(packet.size(), size);
            ASSERT_EQ(packet[0], 'O');
            std::string bytes;
            ASSERT_TRUE(DecodeHex(packet.substr(1), bytes));
            joined += bytes;
        }
        EXPECT_EQ(joined, text) << size;
    }
    EXPECT_TRUE(ConsoleOutputPackets("", 100).empty());
    std::string bytes;
    EXPECT_FALSE(DecodeHex("abc", bytes));
    EXPECT_FALSE(DecodeHex("zz", bytes));
}

} // namespace
