// corvane-host's JSON lines: valid for a JSON reader whatever bytes the
// plug-in's 8-bit texts hold, and the bytes recoverable from them.
#include "json_output.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

// Each character of a text read from the JSON back as one byte.
std::string Bytes(const std::string& utf8) {
    std::u32string characters;
    std::string bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
        } else { // the reader hands U+0080..U+00FF back as two UTF-8 bytes
            EXPECT_EQ(lead & 0xE0, 0xC0) << "character above U+00FF";
            bytes += static_cast<char>(((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        }
    }
    return bytes;
}

StopReport OneTaskStop(const std::string& name) {
    StopReport report;
    report.stop = 4;
    ViewResult view;
    view.title = "Tasks";
    view.pane.hasTable = true;
    view.pane.columns = {{"Task", 84}};
    view.pane.rows = {{{7, name, 0xA0B48Cu}}};
    view.pane.updateCount = 1;
    view.pane.refreshCount = 3;
    report.views.push_back(view);
    return report;
}

TEST(Json, TaskNamesOfEveryByteValueGiveValidLinesThatGiveTheBytesBack) {
    std::string every;
    for (int byte = 1; byte <= 255; ++byte) {
        every += static_cast<char>(byte);
    }
    for (const std::string& name :
         {every, std::string("\xE9t\xE9"), std::string("\xC3\xA9"), std::string("\x7F\x80\xFF")}) {
        std::string line = StopJson(OneTaskStop(name), false);
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
            << "the line is printable ASCII";
        nlohmann::json parsed = nlohmann::json::parse(line); // throws on invalid JSON or UTF-8
        std::string text = parsed["panes"][0]["rows"][0][0]["text"];
        EXPECT_EQ(Bytes(text), name);
    }
    EXPECT_EQ(JsonText("\xE9"), "\xC3\xA9");
    EXPECT_EQ(JsonText("plain"), "plain");
}

TEST(Json, TheLineKeepsItsKeysInAFixedOrder) {
    StopReport report = OneTaskStop("main");
    report.notFound = "the symbol table has no _kernel_ver";
    Cost discovery;
    discovery.services["findSymbol"] = 2;
    report.discovery = &discovery;
    report.views[0].cost.services["readMemory"] = 5;
    report.views[0].cost.paneCommands = 9;
    report.views[0].cost.readBytes = 120;
    EXPECT_EQ(
        StopJson(report, true),
        "{\"stop\":4,\"discovery\":{\"services\":{\"findSymbol\":2},\"paneCommands\":0,\"bytesRead\":0},"
        "\"notFound\":\"the symbol table has no _kernel_ver\",\"panes\":[{\"view\":\"Tasks\",\"shown\":true,"
        "\"columns\":[{\"title\":\"Task\",\"width\":84}],\"rows\":[[{\"text\":\"main\",\"colour\":10531980}]]"
        ","
        "\"updates\":1,\"refreshes\":3,\"cost\":{\"services\":{\"readMemory\":5},\"paneCommands\":9,"
        "\"bytesRead\":120}}]}");
    // Reads the target refused are said beside the panes they made.
    report.refusedReads = 3;
    EXPECT_NE(StopJson(report, false)
                  .find("\"notFound\":\"the symbol table has no _kernel_ver\","
                        "\"refusedReads\":3,\"panes\":"),
              std::string::npos);
    report.refusedReads = 0;
    // Without --stats no costs; a stop that found the kernel has no notFound.
    report.notFound.clear();
    std::string plain = StopJson(report, false);
    EXPECT_EQ(plain.find("cost"), std::string::npos);
    EXPECT_EQ(plain.find("discovery"), std::string::npos);
    EXPECT_EQ(plain.find("notFound"), std::string::npos);
    EXPECT_EQ(plain.find("refusedReads"), std::string::npos);
}

} // namespace
