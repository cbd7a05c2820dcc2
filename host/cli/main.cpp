// corvane-host: loads the CorvaneLite plug-in like a host debugger and runs a
// session against it.
#include "handshake.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr char kDefaultDevice[] = "STM32F407 (ARM Cortex-M4)";

struct Options {
    std::string command = "handshake";
    std::string plugin;
    std::string device = kDefaultDevice;
};

void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: corvane-host handshake [--plugin PATH] [--device NAME]\n");
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "corvane-host: option %s needs a value\n", arg.c_str());
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (arg == "--plugin") {
            if (!value(options.plugin)) {
                return false;
            }
        } else if (arg == "--device") {
            if (!value(options.device)) {
                return false;
            }
        } else if (arg == "handshake") {
            options.command = arg;
        } else {
            std::fprintf(stderr, "corvane-host: unknown option or command '%s'\n", arg.c_str());
            return false;
        }
    }
    return true;
}

int RunHandshake(const Options& options) {
    PluginLibrary plugin;
    std::string error;
    if (!plugin.Load(options.plugin, error)) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        return kExitFailure;
    }
    MainWindow mainWindow;
    if (!mainWindow.Create(error)) {
        std::fprintf(stderr, "corvane-host: %s\n", error.c_str());
        return kExitFailure;
    }
    HostRecords records;
    records.SetDeviceName(options.device);
    HandshakeResult result = PerformHandshake(plugin.BootDll(), records, mainWindow);
    std::printf("BootDll(1, HostApi) = %d\n", result.serviceRecordReply);
    std::printf("BootDll(3, HostContext) = %d\n", result.contextRecordReply);
    std::printf("messages received: %zu\n", mainWindow.Messages().size());
    for (const ReceivedMessage& message : mainWindow.Messages()) {
        std::printf("  %s wParam=0x%08X lParam=0x%08X\n", message.name.c_str(), message.wParam, message.lParam);
    }
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (!ParseOptions(argc, argv, options)) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (options.plugin.empty()) {
        options.plugin = DefaultPluginPath(argv[0]);
    }
    return RunHandshake(options);
}
