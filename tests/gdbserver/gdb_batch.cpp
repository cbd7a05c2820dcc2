#include "gdb_batch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>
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

std::vector<ThreadLine> InfoThreads(const std::string& output) {
    static const std::regex start(R"re(^(\*| ) +(\d+) +Thread (\d+)(?: "([^"]*)")? \((.*)$)re");
    std::vector<ThreadLine> threads;
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch match;
        if (!std::regex_match(text, match, start)) {
            continue;
        }
        // The details end at the parenthesis that closes the first one.
        std::string rest = match[5];
        size_t end = 0;
        for (int depth = 1; end < rest.size() && depth > 0; ++end) {
            depth += rest[end] == '(' ? 1 : rest[end] == ')' ? -1 : 0;
        }
        threads.push_back({match[1] == "*", static_cast<unsigned>(std::stoul(match[2])),
                           static_cast<uint32_t>(std::stoul(match[3])), match[4], rest.substr(0, end - 1)});
    }
    return threads;
}
