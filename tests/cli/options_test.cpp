/*
 * Runs argument lists through ParseCommandLine and checks what comes back: kOk with the options
 * filled in, or kUsageError with a one-line reason. The tests share a helper that turns a list of
 * strings into the argc and argv a main function would get. Each parse starts from a fresh
 * CliOptions, so values from one command line cannot carry over into the next. Accepted lines,
 * defaults and number forms are compared field by field, while refusals are matched by a piece of
 * their message.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Taking args by value gives writable strings that live through the call, as the char* entries of
// argv need. They are gone afterwards, so what ParseCommandLine keeps in options has to be copied,
// not pointed to.
ParseResult Parse(std::vector<std::string> args, CliOptions& options, std::string& error) {
    std::vector<char*> argv;
    // Fills argv[0], so a test's own arguments start at index 1 and an empty list still gives argc
    // 1. It is an array because argv holds pointers to non-const characters.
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
    // Mixes "--name value" with "--name=value", and repeats --view: the labels add up in the order
    // given instead of the last one winning.
    ASSERT_EQ(Parse({"demo", "--view", "&Tasks", "--view=System", "--stops", "7", "--device", "SH7210",
                     "--format=json", "--stats", "--plugin", "/tmp/p.so", "--quiet", "--target", "reference"},
                    options, error),
              ParseResult::kOk)
        << error;
    EXPECT_EQ(options.views, (std::vector<std::string>{"&Tasks", "System"}));
    EXPECT_EQ(options.stops, 7u);
    EXPECT_TRUE(options.stopsGiven);
    EXPECT_EQ(options.device, "SH7210");
    EXPECT_EQ(options.format, OutputFormat::kJson);
    EXPECT_TRUE(options.stats);
    EXPECT_TRUE(options.quiet);
    EXPECT_EQ(options.plugin, "/tmp/p.so");
    EXPECT_EQ(options.simulated, SimulatedKernel::kReference);
    EXPECT_FALSE(options.RealTarget());

    CliOptions file;
    // The memory arguments stay as written, with the file and address still joined by '@'. An ELF
    // file alone is enough for RealTarget().
    ASSERT_EQ(Parse({"--elf", "fw.elf", "--memory", "ram.bin@0x20000000", "--memory=b@4"}, file, error),
              ParseResult::kOk)
        << error;
    EXPECT_EQ(file.elf, "fw.elf");
    EXPECT_EQ(file.memory, (std::vector<std::string>{"ram.bin@0x20000000", "b@4"}));
    EXPECT_TRUE(file.RealTarget());

    CliOptions live;
    // --run-ms, --halt-on-exit and --watch are usage errors without --gdb, so they are tried
    // together beside it.
    ASSERT_EQ(Parse({"--elf", "fw.elf", "--gdb", "localhost:3333", "--run-ms", "250", "--timeout-ms", "9000",
                     "--halt-on-exit", "--watch"},
                    live, error),
              ParseResult::kOk)
        << error;
    EXPECT_EQ(live.gdb, "localhost:3333");
    EXPECT_EQ(live.runMs, 250u);
    EXPECT_EQ(live.replyTimeoutMs, 9000u);
    EXPECT_TRUE(live.haltOnExit);
    EXPECT_TRUE(live.watch);
    EXPECT_FALSE(live.stopsGiven);
    EXPECT_TRUE(live.runMsGiven);

    CliOptions trace;
    // JSON output is accepted with --trace, although the same format is refused beside --watch.
    ASSERT_EQ(Parse({"--elf", "fw.elf", "--gdb", "h:1", "--trace", "t.json", "--timeline", "t.html",
                     "--sample-ms", "5", "--format", "json", "--halt-on-exit"},
                    trace, error),
              ParseResult::kOk)
        << error;
    EXPECT_EQ(trace.trace, "t.json");
    EXPECT_EQ(trace.timeline, "t.html");
    EXPECT_EQ(trace.sampleMs, 5u);
    // runMs holds 100 even when nobody gave it, so only this flag tells a default from a given
    // 100.
    EXPECT_FALSE(trace.runMsGiven) << "a trace's own default then";

    CliOptions dumped;
    ASSERT_EQ(Parse({"--elf", "fw.elf", "--core", "crash.core"}, dumped, error), ParseResult::kOk) << error;
    EXPECT_EQ(dumped.core, "crash.core");
    EXPECT_TRUE(dumped.RealTarget());
    CliOptions saving;
    ASSERT_EQ(Parse({"--elf", "fw.elf", "--gdb", "h:1", "--dump-at-exit", "last.core"}, saving, error),
              ParseResult::kOk)
        << error;
    EXPECT_EQ(saving.dumpAtExit, "last.core");
    CliOptions serving;
    // --serve-gdb is accepted with a core file as well as with a live --gdb connection, and its
    // value is kept as text.
    ASSERT_EQ(Parse({"--elf", "fw.elf", "--core", "crash.core", "--serve-gdb", "3333"}, serving, error),
              ParseResult::kOk)
        << error;
    EXPECT_EQ(serving.serveGdb, "3333");
}

TEST(CommandLine, NumbersWithLeadingZerosAreDecimal) {
    CliOptions options;
    std::string error;
    // Read with C's octal prefix, "010" would be 8 and "0250" would be 168, and "09000" would not
    // be a number at all.
    ASSERT_EQ(Parse({"--elf", "fw.elf", "--gdb", "h:1", "--stops", "010", "--run-ms", "0250", "--timeout-ms",
                     "09000"},
                    options, error),
              ParseResult::kOk)
        << error;
    EXPECT_EQ(options.stops, 10u);
    EXPECT_EQ(options.runMs, 250u);
    EXPECT_EQ(options.replyTimeoutMs, 9000u);
    CliOptions zero;
    // Zero is a valid count of stops, however many digits spell it, whereas --timeout-ms refuses
    // 0.
    ASSERT_EQ(Parse({"--stops", "000", "--read-latency-us", "08"}, zero, error), ParseResult::kOk) << error;
    EXPECT_EQ(zero.stops, 0u);
    EXPECT_EQ(zero.readLatencyUs, 8u);
}

TEST(CommandLine, DefaultsNameACortexMDeviceAndTheScriptedStops) {
    CliOptions options;
    std::string error;
    ASSERT_EQ(Parse({}, options, error), ParseResult::kOk);
    // Only part of the name is pinned, so the default may become another Cortex-M device without
    // breaking this test.
    EXPECT_NE(options.device.find("Cortex-M"), std::string::npos);
    EXPECT_FALSE(options.stopsGiven);
    EXPECT_EQ(options.format, OutputFormat::kText);
    EXPECT_FALSE(options.RealTarget());
    EXPECT_EQ(options.runMs, 100u);
    EXPECT_EQ(options.replyTimeoutMs, 3000u);
    EXPECT_FALSE(options.watch);
}

TEST(CommandLine, TheStackFillIsOneByteForTheStacksView) {
    // Each row ends with the argument that carries the fill. Accepted values run from 0 to 255, in
    // decimal or after 0x or 0X; 256 and 0x100 are the first values past the end. The last two
    // rows have a good value but neither a Stacks view nor --serve-gdb to use it.
    struct Case {
        std::vector<std::string> args;
        int fill; // -1: a usage error
    } cases[] = {
        {{"--view", "Stacks", "--stack-fill", "0xA5"}, 0xA5},
        {{"--view", "stacks", "--stack-fill", "0X5c"}, 0x5C},
        {{"--view", "Stacks", "--stack-fill=165"}, 165},
        {{"--view", "Stacks", "--stack-fill", "0"}, 0},
        {{"--view", "Stacks", "--stack-fill", "0255"}, 255}, // decimal, as every number here
        {{"--elf", "fw.elf", "--gdb", "h:1", "--serve-gdb", "3333", "--stack-fill", "0xCD"}, 0xCD},
        {{"--view", "Stacks", "--stack-fill", "256"}, -1},
        {{"--view", "Stacks", "--stack-fill", "0x100"}, -1},
        {{"--view", "Stacks", "--stack-fill", "-1"}, -1},
        {{"--view", "Stacks", "--stack-fill", "0x"}, -1},
        {{"--view", "Stacks", "--stack-fill", "0xAG"}, -1},
        {{"--view", "Stacks", "--stack-fill", ""}, -1},
        {{"--view", "Stacks", "--stack-fill", "1e2"}, -1},
        {{"--view", "Tasks", "--stack-fill", "0xA5"}, -1}, // nothing shows stacks
        {{"--stack-fill", "0xA5"}, -1},
    };
    for (const Case& c : cases) {
        CliOptions options;
        std::string error;
        ParseResult result = Parse(c.args, options, error);
        std::string shown = c.args.back();
        // A refused row has no fill to compare, so it ends here once the message is seen to name
        // the option.
        if (c.fill < 0) {
            EXPECT_EQ(result, ParseResult::kUsageError) << shown;
            EXPECT_NE(error.find("--stack-fill"), std::string::npos) << error;
            continue;
        }
        ASSERT_EQ(result, ParseResult::kOk) << shown << ": " << error;
        // The fill is optional because 0 is a real value and cannot also mean "not given". The
        // check has to stop the test, since reading an empty optional is undefined.
        ASSERT_TRUE(options.stackFill.has_value()) << shown;
        // "0255" must arrive as 255; taken as octal it would be 173.
        EXPECT_EQ(*options.stackFill, c.fill) << shown;
    }
}

TEST(CommandLine, UsageErrorsSayWhatWasWrong) {
    struct Case {
        std::vector<std::string> args;
        // A piece the message must contain. It can be the bad value, the limit or the rule: 100001
        // stops must bring up 100000, which the argument itself does not contain, so the message
        // has to state the maximum.
        const char* mention;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"demo", "demo"}, "demo"},
        {{"--view"}, "required LABEL missing"},
        {{"--stops", "-1"}, "--stops"},
        {{"--stops", "12x"}, "12x"},
        {{"--stops", "100001"}, "100000"},
        {{"--stops", "99999999999999999999"}, "--stops"},
        {{"--run-ms", ""}, "--run-ms"},
        {{"--format", "xml"}, "xml"},
        {{"--list=yes"}, "flag override"},
        {{"--elf", ""}, "--elf"},
        {{"--plugin="}, "--plugin"},
        {{"--target", "board"}, "board"},
        {{"--timeout-ms", "0"}, "--timeout-ms"},
        // Counts and durations are decimal: no octal, no hexadecimal.
        {{"--stops", "0x10"}, "decimal"},
        {{"--run-ms", "1e3"}, "decimal"},
        {{"--read-latency-us", "+5"}, "decimal"},
        // Options that need another, or have no effect beside one.
        {{"--memory", "ram.bin@0"}, "--memory requires --elf"},
        {{"--gdb", "localhost:1234"}, "--gdb requires --elf"},
        {{"--elf", "fw.elf", "--run-ms", "50"}, "--run-ms requires --gdb"},
        {{"--elf", "fw.elf", "--watch"}, "--watch requires --gdb"},
        {{"--elf", "fw.elf", "--halt-on-exit"}, "--halt-on-exit requires --gdb"},
        {{"--elf", "fw.elf", "--target", "sample"}, "--target excludes --elf"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--memory", "r@0"}, "excludes"},
        {{"--list", "--view", "Tasks", "--stops", "1"}, "--stops excludes --list"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--watch", "--format", "json"}, "excludes"},
        {{"--core", "crash.core"}, "--core requires --elf"},
        {{"--elf", "fw.elf", "--core", ""}, "--core"},
        {{"--elf", "fw.elf", "--core", "c", "--gdb", "h:1"}, "excludes"},
        {{"--elf", "fw.elf", "--core", "c", "--memory", "r@0"}, "excludes"},
        {{"--elf", "fw.elf", "--dump-at-exit", "d"}, "--dump-at-exit requires --gdb"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--dump-at-exit", ""}, "--dump-at-exit"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--serve-gdb", "0", "--dump-at-exit", "d"}, "excludes"},
        {{"--elf", "fw.elf", "--serve-gdb", "0"}, "--serve-gdb requires --gdb or --core"},
        {{"--elf", "fw.elf", "--core", "c", "--serve-gdb", "0", "--stops", "2"}, "excludes"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--trace", "t.json", "--dump-at-exit", "d"}, "excludes"},
        // A trace decides its stops and prints no panes.
        {{"--elf", "fw.elf", "--trace", "t.json"}, "--trace requires --gdb"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--timeline", "t.html"}, "--timeline requires --trace"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--sample-ms", "5"}, "--sample-ms requires --trace"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--trace", "t.json", "--stops", "3"}, "excludes"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--trace", "t.json", "--view", "Tasks"}, "excludes"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--trace", "t.json", "--sample-ms", "0"}, "--sample-ms"},
        {{"--elf", "fw.elf", "--gdb", "h:1", "--trace", ""}, "--trace"},
    };
    for (const Case& c : cases) {
        CliOptions options;
        std::string error;
        // The first argument labels a failure, so a row needs at least one.
        EXPECT_EQ(Parse(c.args, options, error), ParseResult::kUsageError) << c.args[0];
        EXPECT_NE(error.find(c.mention), std::string::npos) << error;
        // The reason has to fit on one line, whatever the mistake was.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

} // namespace
