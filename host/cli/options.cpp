#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kDefaultDevice[] = "STM32F407 (ARM Cortex-M4)";
constexpr unsigned long kMaxStops = 100000;
constexpr unsigned long kMaxRunMs = 60000;
constexpr unsigned long kMaxReadLatencyUs = 1000000;
constexpr unsigned long kMaxTimeoutMs = 600000;

typedef bool (*ValueHandler)(const std::string& value, CliOptions& options, std::string& error);
typedef void (*FlagHandler)(CliOptions& options);

struct OptionEntry {
    const char* name;
    const char* valueName; // null: a flag
    ValueHandler onValue;
    FlagHandler onFlag;
    const char* help;
};

bool SetPlugin(const std::string& value, CliOptions& options, std::string&) {
    options.plugin = value;
    return true;
}

bool AddView(const std::string& value, CliOptions& options, std::string&) {
    options.views.push_back(value);
    return true;
}

// A decimal number from `min` to `max`; false with a reason naming the option otherwise.
bool ParseCount(const char* option, const std::string& value, unsigned long min, unsigned long max,
                unsigned& into, std::string& error) {
    char* end = nullptr;
    errno = 0;
    unsigned long number = std::strtoul(value.c_str(), &end, 10);
    if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0 || number < min ||
        number > max) {
        error = std::string(option) + " needs a number from " + std::to_string(min) + " to " +
                std::to_string(max) + ", not '" + value + "'";
        return false;
    }
    into = static_cast<unsigned>(number);
    return true;
}

bool SetStops(const std::string& value, CliOptions& options, std::string& error) {
    options.stopsGiven = ParseCount("--stops", value, 0, kMaxStops, options.stops, error);
    return options.stopsGiven;
}

bool SetRunMs(const std::string& value, CliOptions& options, std::string& error) {
    return ParseCount("--run-ms", value, 0, kMaxRunMs, options.runMs, error);
}

bool SetReadLatency(const std::string& value, CliOptions& options, std::string& error) {
    options.latencyGiven =
        ParseCount("--read-latency-us", value, 0, kMaxReadLatencyUs, options.readLatencyUs, error);
    return options.latencyGiven;
}

bool SetTimeoutMs(const std::string& value, CliOptions& options, std::string& error) {
    return ParseCount("--timeout-ms", value, 1, kMaxTimeoutMs, options.replyTimeoutMs, error);
}

bool SetTarget(const std::string& value, CliOptions& options, std::string& error) {
    if (value == "sample") {
        options.simulated = SimulatedKernel::kSample;
    } else if (value == "reference") {
        options.simulated = SimulatedKernel::kReference;
    } else {
        error = "--target is sample or reference, not '" + value + "'";
        return false;
    }
    return true;
}

bool SetElf(const std::string& value, CliOptions& options, std::string&) {
    options.elf = value;
    return true;
}

bool AddMemory(const std::string& value, CliOptions& options, std::string&) {
    options.memory.push_back(value);
    return true;
}

bool SetGdb(const std::string& value, CliOptions& options, std::string&) {
    options.gdb = value;
    return true;
}

bool SetDevice(const std::string& value, CliOptions& options, std::string&) {
    options.device = value;
    return true;
}

bool SetFormat(const std::string& value, CliOptions& options, std::string& error) {
    if (value == "text") {
        options.format = OutputFormat::kText;
    } else if (value == "json") {
        options.format = OutputFormat::kJson;
    } else {
        error = "--format is text or json, not '" + value + "'";
        return false;
    }
    return true;
}

const OptionEntry kOptions[] = {
    {"--plugin", "PATH", SetPlugin, nullptr,
     "plug-in library to load (default: the one built beside this program)"},
    {"--view", "LABEL", AddView, nullptr, "open this view (menu label, with or without '&'); repeatable"},
    {"--stops", "N", SetStops, nullptr, "number of target stops to deliver (default: the target's script)"},
    {"--device", "NAME", SetDevice, nullptr,
     "device name handed to the plug-in (default: a Cortex-M device)"},
    {"--format", "text|json", SetFormat, nullptr, "how to print the panes (default: text)"},
    {"--target", "sample|reference", SetTarget, nullptr,
     "built-in target: the sample (default) or the 64-task reference kernel"},
    {"--elf", "FILE", SetElf, nullptr, "run on a firmware ELF's symbols, debug information and sections"},
    {"--memory", "FILE@ADDR", AddMemory, nullptr, "lay a raw memory image over the ELF at ADDR; repeatable"},
    {"--gdb", "HOST:PORT", SetGdb, nullptr, "run on a live target behind a GDB server"},
    {"--run-ms", "N", SetRunMs, nullptr,
     "with --gdb: milliseconds the target runs between stops (default 100)"},
    {"--timeout-ms", "N", SetTimeoutMs, nullptr,
     "with --gdb: milliseconds to wait for each reply of the server (default 3000)"},
    {"--halt-on-exit", nullptr, nullptr, [](CliOptions& o) { o.haltOnExit = true; },
     "with --gdb: leave the target halted on exit (default: as it was found)"},
    {"--list", nullptr, nullptr, [](CliOptions& o) { o.list = true; },
     "print the menu and registrations, open nothing"},
    {"--stats", nullptr, nullptr, [](CliOptions& o) { o.stats = true; },
     "print host calls and pane commands per refresh"},
    {"--read-latency-us", "N", SetReadLatency, nullptr,
     "charge every host read N microseconds of probe latency and time each refresh"},
    {"--help", nullptr, nullptr, [](CliOptions& o) { o.help = true; }, "print this help"},
};

const OptionEntry* FindOption(const std::string& name) {
    for (const OptionEntry& option : kOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

} // namespace

ParseResult ParseCommandLine(int argc, char** argv, CliOptions& options, std::string& error) {
    options.device = kDefaultDevice;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i == 1 && arg == "demo") {
            continue;
        }
        if (arg == "-h") {
            arg = "--help";
        }
        std::string value;
        bool inlineValue = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
            inlineValue = true;
        }
        const OptionEntry* option = FindOption(arg);
        if (option == nullptr) {
            error = "unknown option or command '" + arg + "' (try --help)";
            return ParseResult::kUsageError;
        }
        if (option->valueName == nullptr) {
            if (inlineValue) {
                error = "option " + arg + " takes no value";
                return ParseResult::kUsageError;
            }
            option->onFlag(options);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value " + option->valueName;
                return ParseResult::kUsageError;
            }
            value = argv[++i];
        }
        if (!option->onValue(value, options, error)) {
            return ParseResult::kUsageError;
        }
    }
    return ParseResult::kOk;
}

void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: corvane-host [demo] [options]\n\n"
                      "Loads the CorvaneLite plug-in like a host debugger, opens its views from the menu\n"
                      "it hands over, delivers target stops and prints every pane.\n\noptions:\n");
    for (const OptionEntry& option : kOptions) {
        std::string left = option.name;
        if (option.valueName != nullptr) {
            left = left + " " + option.valueName;
        }
        std::fprintf(out, "  %-28s %s\n", left.c_str(), option.help);
    }
}
