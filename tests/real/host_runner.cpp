/*
 * Launches a program as a child process and gathers its exit status, output, peak memory and run
 * time into one HostRun. RunCorvaneHost supplies the path of the host and hands over to
 * RunProgram, which spends a single time limit on waiting for a line, interrupting the child and
 * letting it finish. LinesWith then picks lines out of the collected text.
 */
#include "real/host_runner.h"

#include "support/child_process.h"

#include <chrono>
#include <csignal>
#include <sstream>

namespace {
constexpr unsigned kMsPerSecond = 1000;
} // namespace

HostRun RunCorvaneHost(const std::vector<std::string>& args, unsigned limitSeconds,
                       const std::string& interruptAfter) {
    return RunProgram(CORVANE_HOST_PATH, args, limitSeconds, interruptAfter);
}

HostRun RunProgram(const std::string& path, const std::vector<std::string>& args, unsigned limitSeconds,
                   const std::string& interruptAfter) {
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    auto start = std::chrono::steady_clock::now();
    auto elapsedMs = [&start] {
        return static_cast<unsigned>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count());
    };
    const unsigned limitMs = limitSeconds * kMsPerSecond;
    HostRun run;
    ChildProcess child(argv);
    if (!child.Started()) {
        // The defaults stand for a program that did not start: status -1, no output and timedOut
        // false.
        return run;
    }
    if (!interruptAfter.empty() && !child.AwaitOutputLine(interruptAfter, limitMs).empty()) {
        child.Signal(SIGINT);
    }
    unsigned spent = elapsedMs();
    // Both waits share one limit: if 12 s of 60 went on the line, Finish gets 48000 ms. The
    // comparison keeps the unsigned subtraction from wrapping once the limit is used up.
    run.status = child.Finish(spent < limitMs ? limitMs - spent : 0);
    run.timedOut = child.TimedOut();
    run.out = child.Out();
    run.err = child.Err();
    run.maxResidentKb = child.MaxResidentKb();
    run.seconds = elapsedMs() / double{kMsPerSecond};
    return run;
}

std::vector<std::string> LinesWith(const std::string& text, const std::vector<std::string>& words) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // With no words, or with an empty one, each line matches, so the text is simply split into
        // lines.
        bool all = true;
        for (const std::string& word : words) {
            all = all && line.find(word) != std::string::npos;
        }
        if (all) {
            found.push_back(line);
        }
    }
    return found;
}
