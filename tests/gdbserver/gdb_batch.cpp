#include "gdb_batch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const std::string kGdb = CORVANE_GDB;
constexpr unsigned kGdbLimitMs = 60000;
constexpr unsigned kStartLimitMs = 10000;
constexpr unsigned kReplyLimitSeconds = 20; // QEMU on a loaded host answers late
constexpr char kWaiting[] = "waiting for GDB on ";
constexpr char kPaneLineWidth[] = "120";
constexpr char kBeginMark[] = "BEGIN-";

} // namespace

ServingHost::ServingHost(const std::vector<std::string>& args) {
    setenv("COLUMNS", kPaneLineWidth, 1); // the dashboard as wide as a monitor command's pane
    std::vector<std::string> argv = {CORVANE_HOST_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--serve-gdb", "0"});
    host_ = std::make_unique<ChildProcess>(argv);
    std::string line = host_->AwaitErrorLine(kWaiting, kStartLimitMs);
    size_t at = line.find(kWaiting);
    if (at != std::string::npos) {
        size_t from = at + sizeof kWaiting - 1;
        address_ = line.substr(from, line.find(' ', from) - from);
    }
}

std::string RunGdb(const std::string& address, const std::string& commands, const std::string& elf) {
    std::string path = ::testing::TempDir() + "gdb_session_" + std::to_string(getpid()) + ".gdb";
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return "cannot write " + path;
    }
    std::fprintf(file,
                 "set pagination off\nset width 0\nset confirm off\nset remotetimeout %u\n"
                 "target extended-remote %s\n%s",
                 kReplyLimitSeconds, address.c_str(), commands.c_str());
    std::fclose(file);
    ChildProcess gdb({kGdb, "-q", "-batch", "-nx", "-x", path, elf}, true);
    gdb.Finish(kGdbLimitMs);
    std::remove(path.c_str());
    return gdb.Out() + (gdb.TimedOut() ? "\nGDB TIMED OUT" : "");
}

std::string RunThenInterrupt(double seconds) {
    return "python import threading; threading.Timer(" + std::to_string(seconds) +
           ", lambda: gdb.post_event(lambda: gdb.execute(\"interrupt\"))).start()\ncontinue\n";
}

std::vector<std::string> Blocks(const std::string& output, const std::string& title) {
    std::vector<std::string> blocks;
    for (size_t at = output.find(title); at != std::string::npos; at = output.find(title, at + 1)) {
        size_t end = output.find(kEndPane, at);
        blocks.push_back(output.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    return blocks;
}

std::string Section(const std::string& output, const std::string& begin) {
    size_t at = output.find(begin);
    if (at == std::string::npos) {
        return "";
    }
    size_t end = output.find(kBeginMark, at + begin.size());
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}
