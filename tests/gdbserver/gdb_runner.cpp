/*
 * Runs corvane-host and GDB as child processes and turns what GDB prints into strings and thread
 * records. A CorvaneServer finds the address that RunGdb connects to with a script of CLI
 * commands; RunThenInterrupt writes a piece of such a script, and InfoThreads parses the output.
 * MiGdb instead keeps one GDB alive and moves a single read position forward through its output.
 */
#include "gdb_runner.h"

#include "real/real_fixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

const std::string kGdb = CORVANE_GDB;

namespace {

constexpr int kConnectAttempts = 50;
constexpr auto kConnectPause = std::chrono::milliseconds(100);
constexpr char kWaiting[] = "waiting for GDB on ";
constexpr char kPaneLineWidth[] = "120";
constexpr unsigned kExitMs = 5000;

} // namespace

// When every attempt fails, the address stays empty and host_ keeps the last child, so its error
// output can still be shown.
CorvaneServer::CorvaneServer(const std::string& target, const std::vector<std::string>& extra,
                             const std::string& elf) {
    setenv("COLUMNS", kPaneLineWidth, 1); // the dashboard as wide as a monitor command's pane
    for (int attempt = 0; attempt < kConnectAttempts && address_.empty(); ++attempt) {
        std::vector<std::string> args = {CORVANE_HOST_PATH, "--elf", elf, "--gdb", target,
                                         "--serve-gdb",     "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        host_ = std::make_unique<ChildProcess>(args);
        std::string line = host_->AwaitErrorLine(kWaiting, kStartLimitMs);
        size_t at = line.find(kWaiting);
        if (at != std::string::npos) {
            // sizeof counts the terminating zero, so the prefix is 20 - 1 = 19 characters; the
            // address runs from there to the next space.
            size_t start = at + sizeof kWaiting - 1;
            address_ = line.substr(start, line.find(' ', start) - start);
        } else {
            host_->Finish(kStartLimitMs); // QEMU was not listening yet
            std::this_thread::sleep_for(kConnectPause);
        }
    }
}

std::string RunGdb(const std::string& address, const std::string& commands, const std::string& elf) {
    static unsigned scripts = 0;
    // The process id and the counter keep scripts apart between test processes and between calls.
    std::string path = ::testing::TempDir() + "gdb_session_" + std::to_string(getpid()) + "_" +
                       std::to_string(++scripts) + ".gdb";
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return "cannot write " + path;
    }
    // Width 0 stops GDB from wrapping lines; InfoThreads matches one thread per line.
    std::fprintf(file, "set pagination off\nset width 0\nset confirm off\ntarget extended-remote %s\n%s",
                 address.c_str(), commands.c_str());
    // Closing flushes the script to disk before GDB opens it.
    std::fclose(file);
    ChildProcess gdb({kGdb, "-q", "-batch", "-nx", "-x", path, elf}, true);
    gdb.Finish(kGdbLimitMs);
    std::remove(path.c_str());
    return gdb.Out() + (gdb.TimedOut() ? "\nGDB TIMED OUT" : "");
}

// The timer must start before "continue", which holds up the script. Its thread only posts an
// event, because GDB's Python API belongs to GDB's main thread.
std::string RunThenInterrupt(double seconds) {
    return "python import threading; threading.Timer(" + std::to_string(seconds) +
           ", lambda: gdb.post_event(lambda: gdb.execute(\"interrupt\"))).start()\ncontinue\n";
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
        // For "a (b)) main ()" the depth reaches 0 after six characters, and dropping the closing
        // parenthesis leaves "a (b)".
        size_t end = 0;
        for (int depth = 1; end < rest.size() && depth > 0; ++end) {
            depth += rest[end] == '(' ? 1 : rest[end] == ')' ? -1 : 0;
        }
        threads.push_back({match[1] == "*", static_cast<unsigned>(std::stoul(match[2])),
                           static_cast<uint32_t>(std::stoul(match[3])), match[4], rest.substr(0, end - 1)});
    }
    return threads;
}

MiGdb::MiGdb(const std::string& elf)
    : gdb_({kGdb, "--interpreter=mi3", "-q", "-nx", "-iex", "set pagination off", elf}, true, true) {}

MiGdb::~MiGdb() {
    gdb_.Write("-gdb-exit\n");
    gdb_.Finish(kExitMs);
}

std::string MiGdb::Command(const std::string& command, unsigned limitMs) {
    // The first command gets 1001, and its result record starts with "1001^"; the '^' tells it
    // from asynchronous records.
    std::string token = std::to_string(++token_);
    size_t from = gdb_.Out().size();
    if (!gdb_.Write(token + command + "\n")) {
        return "";
    }
    // Output between read_ and from, written before the command, is passed over and not returned.
    return Await(token + "^", limitMs).empty() ? "" : gdb_.Out().substr(from, read_ - from);
}

std::string MiGdb::Await(const std::string& text, unsigned limitMs) {
    std::string line = gdb_.AwaitOutputLineAfter(read_, text, limitMs);
    // On a timeout read_ stays put, so a later Await can still find the text.
    if (line.empty()) {
        return "";
    }
    size_t end = gdb_.Out().find(line, read_) + line.size();
    std::string said = gdb_.Out().substr(read_, end - read_);
    read_ = end;
    return said;
}
