/*
 * Starts corvane-host until it reports a serving address, then runs batch GDB sessions against
 * that address. The constructor starts a new process on each attempt and reads the address off its
 * error output. The caller passes that address to RunGdbOn, which writes a script that connects
 * first and then runs the caller's commands.
 */
#include "gdb_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr unsigned kGdbLimitMs = 60000;
constexpr unsigned kStartLimitMs = 10000;
constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(100);
constexpr char kWaiting[] = "waiting for GDB on ";
constexpr char kPaneLineWidth[] = "120";

} // namespace

GdbServerProcess::GdbServerProcess(const std::string& elf, const std::string& target,
                                   const std::vector<std::string>& extra) {
    // Set before the child starts, because a child takes its environment at launch.
    setenv("COLUMNS", kPaneLineWidth, 1); // the dashboard as wide as a monitor command's pane
    for (int attempt = 0; attempt < kConnectAttempts && address_.empty(); ++attempt) {
        std::vector<std::string> args = {CORVANE_HOST_PATH, "--elf", elf, "--gdb", target,
                                         "--serve-gdb",     "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        host_ = std::make_unique<ChildProcess>(args);
        std::string line = host_->AwaitErrorLine(kWaiting, kStartLimitMs);
        size_t at = line.find(kWaiting);
        if (at != std::string::npos) {
            size_t begin = at + sizeof kWaiting - 1;
            address_ = line.substr(begin, line.find(' ', begin) - begin);
        } else {
            host_->Finish(kStartLimitMs); // QEMU was not listening yet
            std::this_thread::sleep_for(kConnectPause);
        }
    }
}

std::string RunGdbOn(const std::string& elf, const std::string& address, const std::string& commands) {
    // The process id keeps parallel test processes apart; calls within one process reuse the same
    // file.
    std::string path = ::testing::TempDir() + "gdb_client_" + std::to_string(getpid()) + ".gdb";
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return "cannot write " + path;
    }
    std::fprintf(file, "set pagination off\nset width 0\nset confirm off\ntarget extended-remote %s\n%s",
                 address.c_str(), commands.c_str());
    std::fclose(file);
    ChildProcess gdb({kGdb, "-q", "-batch", "-nx", "-x", path, elf}, true);
    gdb.Finish(kGdbLimitMs);
    std::remove(path.c_str());
    return gdb.Out() + (gdb.TimedOut() ? "\nGDB TIMED OUT" : "");
}

std::string RunThenInterrupt(double seconds) {
    // "continue" holds up the script, so a timer started before it must interrupt. post_event
    // hands the call to GDB's own thread, as its Python API must not be used from another.
    return "python import threading; threading.Timer(" + std::to_string(seconds) +
           ", lambda: gdb.post_event(lambda: gdb.execute(\"interrupt\"))).start()\ncontinue\n";
}
