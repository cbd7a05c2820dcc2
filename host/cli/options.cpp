// The option table is CLI11's: it parses, checks values and the options that
// need or exclude others, and writes the help.
#include "cli/options.h"

#include "insight/host_views.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace {

constexpr char kProgram[] = "corvane-host";
constexpr char kDemoWord[] = "demo";
constexpr char kDefaultDevice[] = "STM32F407 (ARM Cortex-M4)";
constexpr unsigned kMaxStops = 100000;
// One minute. It also bounds --sample-ms from above.
constexpr unsigned kMaxRunMs = 60000;
constexpr unsigned kMinSampleMs = 1;
// Unlike --run-ms and --connect-ms, the reply timeout can't be 0.
constexpr unsigned kMinReplyTimeoutMs = 1;
constexpr unsigned kMaxReplyTimeoutMs = 600000;
// One hour in milliseconds.
constexpr unsigned kMaxConnectMs = 3600000;
constexpr unsigned kMaxReadLatencyUs = 1000000;
constexpr unsigned long kMaxByte = 0xFF;
// Resolved through FindHostView before it is compared, so it isn't matched as plain text against
// what the user typed.
constexpr char kStacksView[] = "Stacks";

constexpr size_t kHelpColumn = 30;

constexpr char kDescription[] =
    "Loads the CorvaneLite plug-in like a host debugger, opens its views from the menu it hands over,\n"
    "delivers target stops and prints every pane.";
constexpr char kExitStatuses[] =
    "exit status: 0 the panes were shown, 1 the plug-in, an input file or the target "
    "failed,\n2 a usage error, 3 no Corvane kernel was found at any stop";

// A value that must not be empty (an empty file name is no file).
std::string NotEmpty(const std::string& value) {
    // CLI11 takes an empty result as a pass and any other text as the error to show. Decimal and
    // Byte follow the same convention.
    return value.empty() ? "needs a value, not an empty text" : "";
}

// Help lines as "  --option VALUE   what it does": without CLI11's notes of
// types, ranges and the options an option needs or excludes, which the
// descriptions say in words.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter() { column_width(kHelpColumn); }
    std::string make_option_opts(const CLI::Option* option) const override {
        // CLI11 appends the validators' descriptions to the type name, which is why Quiet empties
        // them. An option without a value name adds nothing after its own name.
        std::string value = option->get_type_name();
        return value.empty() ? "" : " " + value;
    }
};

// A count or a duration is written in decimal: CLI11 would read "010" as
// octal 8 and "0x10" as 16. Leading zeros are dropped, so "010" is 10.
std::string Decimal(std::string& value) {
    // Signs, spaces and points are refused here too, so "-5" and "1.5" never reach the conversion
    // to a number.
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
        return "must be a decimal number, not '" + value + "'";
    }
    size_t first = value.find_first_not_of('0');
    // Changes the text in place, which is why the options use this as a transform and not as a
    // check: CLI11 converts the rewritten text. "0070" has its first other digit at index 2 and
    // becomes "70"; "000" has none and becomes "0".
    value = first == std::string::npos ? "0" : value.substr(first);
    return "";
}

// A check of CLI11's without its note in the option's value name.
CLI::Validator Quiet(CLI::Validator check) {
    return check.description("");
}

// A byte, in decimal or with "0x" in hexadecimal.
std::optional<uint8_t> ParseByte(const std::string& value) {
    // The length test keeps a bare "0x" out of the hexadecimal branch; it is then read as decimal
    // and fails on the 'x'.
    bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
    std::string digits = hex ? value.substr(2) : value;
    // The casts are needed because the <cctype> functions are undefined for negative values, which
    // a plain char can hold.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [hex](char c) {
            return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                       : std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return std::nullopt;
    }
    // The digits are already checked, so no end pointer is needed. The explicit base 10 reads
    // "010" as 10, not as octal 8.
    unsigned long byte = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
    // The length limit counts leading zeros: "0005" gives 5 but "00005" is refused. "256" and
    // "0x100" are short enough and fail on the value.
    if (digits.size() > 4 || byte > kMaxByte) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(byte);
}

// Uses the same parser as Apply, so a text that passes this check also converts there.
std::string Byte(const std::string& value) {
    return ParseByte(value) ? "" : "needs a byte, 0 to 255 or 0x00 to 0xFF";
}

// The CLI11 app, with the texts of those options that CliOptions keeps in another type. Describe
// binds the options to these strings by reference, so the Table must stay alive and in place until
// the parse is over; Apply converts the texts afterwards.
struct Table {
    std::unique_ptr<CLI::App> app = std::make_unique<CLI::App>(kDescription, kProgram);
    // These defaults must agree with those in CliOptions, because Apply overwrites both fields
    // even when neither option was given.
    std::string format = "text";
    std::string target = "sample";
    std::string stackFill;
};

// The options of corvane-host, writing into `options`.
void Describe(Table& table, CliOptions& options) {
    // Only registers the options and their rules. CLI11 keeps references to the fields and fills
    // them during the parse, so `options` must outlive it as well.
    CLI::App& app = *table.app;
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_help_flag("-h,--help", "print this help");
    app.footer(kExitStatuses);
    app.allow_extras(); // reported by ParseCommandLine in its own words

    app.add_option("--plugin", options.plugin,
                   "plug-in library to load (default: the one built beside this program)")
        ->type_name("PATH")
        ->check(NotEmpty);
    // One value per --view: without allow_extra_args(false) a vector option would also swallow the
    // words after its first value. A stray word is now left over and reported as unknown.
    CLI::Option* views =
        app.add_option(
               "--view", options.views,
               "open this view (menu label, with or without '&', any letter case; or corvane-host's " +
                   HostViewNames() + "); repeatable")
            ->type_name("LABEL")
            ->allow_extra_args(false);
    // Decimal runs before Range, so the range is tested on plain decimal digits. The other numeric
    // options are built the same way.
    CLI::Option* stops = app.add_option("--stops", options.stops,
                                        "number of target stops to deliver (default: the target's script; "
                                        "with --watch: until Ctrl-C)")
                             ->type_name("N")
                             ->transform(CLI::Validator(Decimal, ""))
                             ->check(Quiet(CLI::Range(0u, kMaxStops)));
    app.add_option("--device", options.device,
                   "device name handed to the plug-in (default: a Cortex-M device)")
        ->type_name("NAME");
    CLI::Option* format = app.add_option("--format", table.format, "how to print the panes (default: text)")
                              ->type_name("text|json")
                              ->check(Quiet(CLI::IsMember({"text", "json"})));
    CLI::Option* target =
        app.add_option("--target", table.target,
                       "built-in target: the sample (default) or the 64-task reference kernel")
            ->type_name("sample|reference")
            ->check(Quiet(CLI::IsMember({"sample", "reference"})));
    CLI::Option* elf = app.add_option("--elf", options.elf,
                                      "run on a firmware ELF's symbols, debug information and sections")
                           ->type_name("FILE")
                           ->check(NotEmpty);
    // Takes one value per use, like --view.
    CLI::Option* memory =
        app.add_option("--memory", options.memory,
                       "with --elf: lay a raw memory image over the ELF at ADDR; repeatable")
            ->type_name("FILE@ADDR")
            ->allow_extra_args(false);
    CLI::Option* gdb =
        app.add_option("--gdb", options.gdb, "with --elf: run on a live target behind a GDB server")
            ->type_name("HOST:PORT")
            ->check(NotEmpty);
    CLI::Option* core =
        app.add_option("--core", options.core,
                       "with --elf: open a dump that corvane-host saved of the ELF's program at a stop")
            ->type_name("DUMP")
            ->check(NotEmpty);
    CLI::Option* dumpAtExit =
        app.add_option("--dump-at-exit", options.dumpAtExit,
                       "with --gdb: save a dump of the last stop (memory and registers) to FILE")
            ->type_name("FILE")
            ->check(NotEmpty);
    CLI::Option* runMs =
        app.add_option("--run-ms", options.runMs,
                       "with --gdb: milliseconds the target runs between stops (default 100); with "
                       "--trace: of target time traced (default 1000; 0: until Ctrl-C)")
            ->type_name("N")
            ->transform(CLI::Validator(Decimal, ""))
            ->check(Quiet(CLI::Range(0u, kMaxRunMs)));
    CLI::Option* timeout =
        app.add_option("--timeout-ms", options.replyTimeoutMs,
                       "with --gdb: milliseconds the GDB server may take to answer (default 3000)")
            ->type_name("N")
            ->transform(CLI::Validator(Decimal, ""))
            ->check(Quiet(CLI::Range(kMinReplyTimeoutMs, kMaxReplyTimeoutMs)));
    CLI::Option* connect =
        app.add_option("--connect-ms", options.connectMs,
                       "with --gdb: milliseconds to keep trying while the GDB server refuses connections, "
                       "e.g. one not started yet (default 10000)")
            ->type_name("N")
            ->transform(CLI::Validator(Decimal, ""))
            ->check(Quiet(CLI::Range(0u, kMaxConnectMs)));
    CLI::Option* halt =
        app.add_flag("--halt-on-exit", options.haltOnExit,
                     "with --gdb: leave the target halted at the end instead of as it was found");
    CLI::Option* serve =
        app.add_option(
               "--serve-gdb", options.serveGdb,
               "with --gdb or --core: be a GDB server on PORT (loopback unless HOST), tasks as threads")
            ->type_name("[HOST:]PORT")
            ->check(NotEmpty);
    CLI::Option* layout =
        app.add_option("--context-layout", options.contextLayout,
                       "with --serve-gdb: how the kernel's port saves a task's registers: a layout's name "
                       "(cortex-m0, cortex-m3, cortex-m4f, cortex-m33) or file (default: as the ELF's core "
                       "calls for)")
            ->type_name("NAME|FILE")
            ->check(NotEmpty);
    CLI::Option* trace =
        app.add_option("--trace", options.trace,
                       "with --gdb: record every task switch into FILE (trace-event JSON), print each "
                       "task's CPU share")
            ->type_name("FILE")
            ->check(NotEmpty);
    CLI::Option* timeline =
        app.add_option("--timeline", options.timeline, "with --trace: draw the trace as an HTML page in FILE")
            ->type_name("FILE")
            ->check(NotEmpty);
    CLI::Option* sample =
        app.add_option("--sample-ms", options.sampleMs,
                       "with --trace: milliseconds between the stops of a sampled trace, for a server "
                       "without write watchpoints (default 10)")
            ->type_name("N")
            ->transform(CLI::Validator(Decimal, ""))
            ->check(Quiet(CLI::Range(kMinSampleMs, kMaxRunMs)));
    CLI::Option* remote = app.add_flag("--allow-remote-debuggers", options.allowRemote,
                                       "with --serve-gdb: let it listen beyond loopback (unauthenticated)");
    CLI::Option* once = app.add_flag("--one-session", options.oneSession,
                                     "with --serve-gdb: end when the first GDB has left (default: serve one "
                                     "after another until Ctrl-C)");
    CLI::Option* watch = app.add_flag(
        "--watch", options.watch,
        "with --gdb: refresh the views in place every --run-ms, changed cells in bold, until Ctrl-C");
    // What this option needs is one of two things, one of them a particular --view value. The
    // rules below can't say that, so FillHasEffect tests it after the parse.
    CLI::Option* fill =
        app.add_option("--stack-fill", table.stackFill,
                       "the byte the kernel fills task stacks with (default: found at the stacks' bases); "
                       "with --view Stacks or --serve-gdb")
            ->type_name("BYTE")
            ->check(Byte);
    CLI::Option* list =
        app.add_flag("--list", options.list, "print the menu and registrations, open nothing");
    CLI::Option* stats =
        app.add_flag("--stats", options.stats, "print host calls and pane commands per refresh");
    app.add_flag("--quiet", options.quiet, "leave out the menu banner");
    CLI::Option* latency =
        app.add_option("--read-latency-us", options.readLatencyUs,
                       "charge every host read (with --gdb: every request to the server) N "
                       "microseconds of probe latency and time each refresh")
            ->type_name("N")
            ->transform(CLI::Validator(Decimal, ""))
            ->check(Quiet(CLI::Range(0u, kMaxReadLatencyUs)));
    // These flags are either there or not: CLI11 would otherwise accept a value, as in
    // --watch=false.
    for (CLI::Option* flag : {halt, watch, list, stats, remote, once}) {
        flag->disable_flag_override();
    }

    // What an option needs, and what it makes pointless.
    memory->needs(elf);
    // A need runs one way: --elf may stand alone, but --gdb without it is an error.
    gdb->needs(elf);
    // CLI11 records an exclusion on both options, so each pair is stated once and the order on the
    // command line doesn't matter.
    memory->excludes(gdb);
    // What counts is that --target was given, not its value: even "--target sample", the default,
    // is refused beside --elf.
    target->excludes(elf);
    core->needs(elf);
    core->excludes(gdb);
    core->excludes(memory);
    dumpAtExit->needs(gdb);
    for (CLI::Option* live : {runMs, timeout, connect, halt, watch}) {
        live->needs(gdb);
    }
    // --list opens no view, so options about stops, panes and their cost would do nothing.
    for (CLI::Option* shown : {stops, format, watch, stats, latency, dumpAtExit, fill}) {
        list->excludes(shown);
    }
    // This refuses an explicit "--format text" too.
    watch->excludes(format);
    // A trace decides the stops itself and prints no panes.
    trace->needs(gdb);
    // Needs chain: --timeline needs --trace, which needs --gdb, which needs --elf, so only the
    // nearest one is named.
    timeline->needs(trace);
    sample->needs(trace);
    for (CLI::Option* pane : {stops, watch, serve, list, stats, latency, views, dumpAtExit}) {
        trace->excludes(pane);
    }
    // The debugger decides when the target runs and stops (needing --gdb or --core: below).
    remote->needs(serve);
    layout->needs(serve);
    once->needs(serve);
    // --timeout-ms and --connect-ms are not in this list, as a live target behind --gdb still has
    // to be reached while serving.
    for (CLI::Option* stopping : {stops, format, runMs, halt, watch, list, latency, dumpAtExit}) {
        serve->excludes(stopping);
    }
}

// Runs after a successful parse, when the checks have limited both words to their two choices, so
// whatever isn't the tested word is the default. The stack fill stays unset unless it was given.
void Apply(const Table& table, CliOptions& options) {
    options.format = table.format == "json" ? OutputFormat::kJson : OutputFormat::kText;
    options.simulated = table.target == "reference" ? SimulatedKernel::kReference : SimulatedKernel::kSample;
    if (!table.stackFill.empty()) {
        options.stackFill = ParseByte(table.stackFill);
    }
}

// The stack fill is for the Stacks view, and for the GDB server's threads.
bool FillHasEffect(const CliOptions& options) {
    // Labels are compared by the entry FindHostView returns, so different spellings of one view
    // count alike. Without any --view the search finds nothing, so --stack-fill then needs
    // --serve-gdb.
    const HostViewSpec* stacks = FindHostView(kStacksView);
    return !options.stackFill || !options.serveGdb.empty() ||
           std::any_of(options.views.begin(), options.views.end(),
                       [stacks](const std::string& view) { return FindHostView(view) == stacks; });
}

} // namespace

ParseResult ParseCommandLine(int argc, char** argv, CliOptions& options, std::string& error) {
    // Set before the parse, so that --device can replace it.
    options.device = kDefaultDevice;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        // "demo" is dropped only as the first word; further on it is parsed like any other
        // argument.
        if (!(i == 1 && std::string(argv[i]) == kDemoWord)) {
            args.emplace_back(argv[i]);
        }
    }
    std::reverse(args.begin(), args.end()); // CLI11 takes the arguments last first
    Table table;
    Describe(table, options);
    try {
        // Fills `options` and the Table through the references Describe registered, and checks the
        // needs and exclusions.
        table.app->parse(args);
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports --help by throwing. This handler must come first, because CallForHelp is
        // itself a ParseError and would end up as a usage error. The checks further down are
        // skipped.
        options.help = true;
        return ParseResult::kOk;
    } catch (const CLI::ParseError& failure) {
        error = failure.what();
        return ParseResult::kUsageError;
    }
    // allow_extras makes CLI11 collect unknown words instead of throwing. Only the first is named,
    // to keep the message to one line.
    std::vector<std::string> extras = table.app->remaining();
    if (!extras.empty()) {
        error = "unknown option or command '" + extras.front() + "' (try --help)";
        return ParseResult::kUsageError;
    }
    // The values alone can't tell an option left out from one given with its default, such as
    // "--stops 0" or "--run-ms 100", so the counts are kept as well.
    options.stopsGiven = table.app->count("--stops") != 0;
    options.latencyGiven = table.app->count("--read-latency-us") != 0;
    options.runMsGiven = table.app->count("--run-ms") != 0;
    // Tested by hand because CLI11's needs would demand both options, and --gdb and --core exclude
    // each other.
    if (!options.serveGdb.empty() && options.gdb.empty() && options.core.empty()) {
        error = "--serve-gdb requires --gdb or --core";
        return ParseResult::kUsageError;
    }
    // Must come before FillHasEffect, which reads the stack fill that is set here.
    Apply(table, options);
    if (!FillHasEffect(options)) {
        error = "--stack-fill needs --view Stacks or --serve-gdb";
        return ParseResult::kUsageError;
    }
    return ParseResult::kOk;
}

void PrintUsage(FILE* out) {
    // The help needs only the descriptions, so the table is bound to options that are never read.
    // Using Describe here keeps the help and the parser in step.
    CliOptions unused;
    Table table;
    Describe(table, unused);
    std::fputs(table.app->help().c_str(), out);
}
