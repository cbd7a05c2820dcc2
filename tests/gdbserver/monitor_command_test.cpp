// "monitor corvane ...": which commands are the server's, how a label finds
// its view, and the console output packets the text travels in.
#include "monitor_command.h"
#include "rsp_text.h"

#include <gtest/gtest.h>

namespace {

constexpr char kNames[] = "Tasks, Memory Pool, System";

// The command word and the keywords are matched in any case and the blanks around a label are
// dropped, but the label keeps its own case and its '&'. "dump" and "json" count only as whole
// words: "dumpster" and "jsonTasks" are view labels, as "corvanex" is no command of the server's.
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
        {"corvane dump crash.core", MonitorRequest::kDump, "crash.core"},
        {"corvane  Dump \t crash.core  ", MonitorRequest::kDump, "crash.core"},
        {"corvane dump", MonitorRequest::kDump, ""},
        {"corvane dumpster", MonitorRequest::kView, "dumpster"},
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
        // The label is compared only for the kinds that carry one; for the others the empty string
        // in the table is a filler.
        if (c.kind == MonitorRequest::kView || c.kind == MonitorRequest::kJson ||
            c.kind == MonitorRequest::kDump) {
            EXPECT_EQ(request.label, c.label) << c.command;
        }
    }
}

// The refused names cover a leading dot or dash, any slash, blanks, control characters, shell
// characters and a name of 256 characters.
TEST(MonitorCommand, ADumpTheDebuggerNamesIsAPlainFileName) {
    for (const char* name : {"crash.core", "stop_2-b+c.core", "a", "CORE"}) {
        EXPECT_TRUE(IsPlainFileName(name)) << name;
    }
    // These are strings and not character pointers because of the name with a zero byte: as a C
    // string it would end after "a", which is an accepted name.
    const std::vector<std::string> refused = {"",
                                              ".",
                                              "..",
                                              ".core",
                                              "-f",
                                              "../crash.core",
                                              "dir/crash.core",
                                              "/tmp/crash.core",
                                              "a b",
                                              "a\nb",
                                              std::string("a\0b", 3),
                                              "~/x",
                                              "$(touch x)",
                                              std::string(256, 'a')};
    for (const std::string& name : refused) {
        EXPECT_FALSE(IsPlainFileName(name)) << name;
    }
    // The escape byte has to come out as the four characters \x1B. Only the first 46 characters
    // are compared, which leaves the rest of the wording free.
    EXPECT_EQ(DumpNameText("../x\x1b").substr(0, 46), "corvane: no dump: '../x\\x1B' is not a plain fi");
}

TEST(MonitorCommand, TheTextsNameTheViewsAndShowNoControlCharacters) {
    // A terminal would take the escape byte and "[2J" as an order to clear the screen. Once the
    // byte is spelled out, the rest is harmless text and stays as typed.
    std::string unknown = UnknownViewText("No\x1b[2Jpe", kNames);
    EXPECT_EQ(unknown, "corvane: no view 'No\\x1B[2Jpe' (the views are: Tasks, Memory Pool, System)\n");
    std::string list = ViewListText(kNames, "Stacks, Waiters");
    EXPECT_EQ(list.substr(0, list.find('\n')), "CorvaneLite views: Tasks, Memory Pool, System");
    EXPECT_NE(list.find("\ncorvane-host's views: Stacks, Waiters\n"), std::string::npos) << list;
}

TEST(MonitorCommand, ConsoleOutputPacketsStayWithinThePacketSize) {
    std::string text;
    // 300 characters run through all 256 byte values, zero included, and then through the first 44
    // again.
    for (int i = 0; i < 300; ++i) {
        text += static_cast<char>(i);
    }
    // A packet is an 'O' and two digits a byte, so 3 is the least size that carries anything. Size
    // 4 still carries one byte, since half a byte must not be sent, and 64 carries at most 31. The
    // whole text needs 601 characters, so it fits one packet at 1000.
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
    // Empty text gives no packet at all, as a lone 'O' would not be console output.
    EXPECT_TRUE(ConsoleOutputPackets("", 100).empty());
    std::string bytes;
    // An odd number of digits is refused, and so are characters that are not hex digits.
    EXPECT_FALSE(DecodeHex("abc", bytes));
    EXPECT_FALSE(DecodeHex("zz", bytes));
}

} // namespace
