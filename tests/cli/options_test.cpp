#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ParseResult Parse(std::vector<std::string> args, CliOptions& options, std::string& error) {
    std::vector<char*> argv;
    static char program[] = "corvane-host";
    argv.push_back(program);
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    return ParseCommandLine(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(CommandLine, AcceptedCommandLinesSetTheirOptions) {
    CliOptions options;
    std::string error;
    ASSERT_EQ(Parse({"demo",          "--view",
                     "&Tasks",        "--view=System",
                     "--stops",       "7",
                     "--device",      "SH7210",
                     "--format=json", "--stats",
                     "--plugin",      "/tmp/p.so",
                     "--memory",      "ram.bin@0x20000000",
                     "--memory=b@4",  "--run-ms",
                     "250",           "--timeout-ms",
                     "20000",         "--halt-on-exit"},
                    options, error),
              ParseResult::kOk)
        << error;
    EXPECT_EQ(options.views, (std::vector<std::string>{"&Tasks", "System"}));
    EXPECT_EQ(options.stops, 7u);
    EXPECT_TRUE(options.stopsGiven);
    EXPECT_EQ(options.device, "SH7210");
    EXPECT_EQ(options.format, OutputFormat::kJson);
    EXPECT_TRUE(options.stats);
    EXPECT_EQ(options.plugin, "/tmp/p.so");
    EXPECT_EQ(options.memory, (std::vector<std::string>{"ram.bin@0x20000000", "b@4"}));
    EXPECT_EQ(options.runMs, 250u);
    EXPECT_EQ(options.replyTimeoutMs, 20000u);
    EXPECT_TRUE(options.haltOnExit);
    EXPECT_TRUE(options.RealTarget());
}

TEST(CommandLine, DefaultsNameACortexMDeviceAndTheScriptedStops) {
    CliOptions options;
    std::string error;
    ASSERT_EQ(Parse({}, options, error), ParseResult::kOk);
    EXPECT_NE(options.device.find("Cortex-M"), std::string::npos);
    EXPECT_FALSE(options.stopsGiven);
    EXPECT_EQ(options.format, OutputFormat::kText);
    EXPECT_EQ(options.replyTimeoutMs, 3000u);
    EXPECT_FALSE(options.haltOnExit);
    EXPECT_FALSE(options.RealTarget());
}

TEST(CommandLine, UsageErrorsSayWhatWasWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* mention;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"demo", "demo"}, "demo"},
        {{"--view"}, "needs a value"},
        {{"--stops", "-1"}, "--stops"},
        {{"--stops", "12x"}, "12x"},
        {{"--stops", "100001"}, "100000"},
        {{"--stops", "99999999999999999999"}, "--stops"},
        {{"--run-ms", ""}, "--run-ms"},
        {{"--timeout-ms", "0"}, "from 1 to 600000"},
        {{"--timeout-ms", "600001"}, "from 1 to 600000"},
        {{"--format", "xml"}, "xml"},
        {{"--list=yes"}, "takes no value"},
    };
    for (const Case& c : cases) {
        CliOptions options;
        std::string error;
        EXPECT_EQ(Parse(c.args, options, error), ParseResult::kUsageError) << c.args[0];
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

} // namespace
