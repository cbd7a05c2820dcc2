// corvane-host as a user runs it: exit statuses, errors and what it prints.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// These tests start the real host binary and check its exit status together with the text it
// prints. Runs that end by themselves go through a shell: popen collects the output, and a HostRun
// carries it back with the status. Tests that must act on a host still running, by sending a
// signal or closing its output, use ChildProcess and wait for a known line first. A status of -1
// means the command could not be started or did not exit normally, so it can never match an
// expected exit status.
struct HostRun {
    int status = -1;
    std::string out;
};

// Runs a shell command line, with what it writes to standard output.
HostRun RunCommand(const std::string& command) {
    HostRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    size_t got;
    // The pipe is drained to its end before pclose, because closing it earlier could make the host
    // fail on a write and change the status under test. Appending by length keeps zero bytes in
    // the output.
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.out.append(buffer, got);
    }
    int raw = pclose(pipe);
    // pclose returns a wait status, not an exit code, so the code has to be taken out with
    // WEXITSTATUS, and only when the process really exited.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// Runs corvane-host with `args` (stderr folded into the output when asked).
HostRun RunHost(const std::string& args, bool withStderr = false) {
    // The arguments go into the shell line as they are, so callers must quote spaces and special
    // characters themselves. With stderr folded in, both streams arrive in `out` and can't be told
    // apart.
    return RunCommand(std::string(CORVANE_HOST_PATH) + " " + args + (withStderr ? " 2>&1" : " 2>/dev/null"));
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1 and an
// empty text gives 0.
size_t Lines(const std::string& text) {
    size_t lines = 0;
    for (char ch : text) {
        lines += ch == '\n';
    }
    return lines;
}

TEST(CorvaneHost, BadCommandLinesAndPluginsGiveOneLineAndTheirStatus) {
    struct Case {
        const char* args;
        int status;
        const char* mention;
    } cases[] = {
        {"--bogus", 2, "--bogus"},
        {"--stops x", 2, "--stops"},
        {"--view Nowhere", 2, "Nowhere"},
        {"--plugin /nonexistent/libNothing.so", 1, "/nonexistent/libNothing.so"},
        {"--plugin " CORVANE_NO_BOOTDLL_PATH, 1, "BootDll"},
    };
    for (const Case& c : cases) {
        HostRun run = RunHost(c.args, true);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.out;
        // Standard error is folded in here, so a usage text or a second message on either stream
        // would break the count of one.
        EXPECT_EQ(Lines(run.out), 1u) << c.args << ": " << run.out;
        EXPECT_NE(run.out.find(c.mention), std::string::npos) << run.out;
    }
}

TEST(CorvaneHost, ListShowsRegistrationsInOrderAndOpensNothing) {
    HostRun run = RunHost("--list");
    ASSERT_EQ(run.status, 0) << run.out;
    const char* order[] = {"provider", "&Tasks",       "&Semaphore",      "&Event Flag", "&Data Queue",
                           "&MailBox", "Memory &Pool", "&Cyclic Handler", "S&ystem"};
    size_t at = run.out.find("registrations, in order of arrival:");
    ASSERT_NE(at, std::string::npos) << run.out;
    for (const char* name : order) {
        // Each search starts where the previous name was found, which is what enforces the order.
        // The two leading spaces and the newline stop a name from matching inside a longer one
        // that continues after it.
        size_t next = run.out.find(std::string("  ") + name + "\n", at);
        ASSERT_NE(next, std::string::npos) << name << " after offset " << at << ":\n" << run.out;
        at = next;
    }
    EXPECT_NE(run.out.find("OS Support"), std::string::npos);
    EXPECT_EQ(run.out.find("target stop"), std::string::npos);
}

TEST(CorvaneHost, TheDemoPrintsEveryPaneAfterEveryStop) {
    HostRun run = RunHost("demo --stops 2");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("target stop 2 of 2"), std::string::npos);
    for (const char* title : {"== Tasks ==", "== Semaphore ==", "== Event Flag ==", "== Data Queue ==",
                              "== MailBox ==", "== Memory Pool ==", "== Cyclic Handler ==", "== System =="}) {
        EXPECT_NE(run.out.find(title), std::string::npos) << title;
        // The search starts at the heading of stop 2, so panes printed only at stop 1 don't
        // satisfy it. If that heading is absent, the start is npos and nothing is found.
        EXPECT_NE(run.out.find(title, run.out.find("target stop 2 of 2")), std::string::npos) << title;
    }
    EXPECT_NE(run.out.find("\n> "), std::string::npos) << "no running task marked";
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "colour escapes on a pipe";
}

TEST(CorvaneHost, JsonIsOneLinePerStopAndTheSameOnEveryRun) {
    HostRun first = RunHost("--format json --stats --stops 3");
    HostRun second = RunHost("--format json --stats --stops 3");
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(Lines(first.out), 3u);
    // rfind with position 0 can match only at the start of the text, which makes this a prefix
    // test.
    EXPECT_EQ(first.out.rfind("{\"stop\":1,\"discovery\":", 0), 0u) << first.out.substr(0, 80);
    EXPECT_NE(first.out.find("\"readMemory\":"), std::string::npos);
    // The whole output is compared, statistics included, so a value that varied from run to run,
    // such as a measured time, would fail here.
    EXPECT_EQ(first.out, second.out);
}

TEST(CorvaneHost, ViewsCanBePickedByLabelWithOrWithoutAccessKey) {
    // The shell sees S\&ystem and passes S&ystem on; without the backslash it would cut the
    // command at the ampersand and run the first part in the background.
    HostRun run = RunHost("--view 'Memory Pool' --view S\\&ystem --stops 1");
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("== Memory Pool =="), std::string::npos);
    EXPECT_NE(run.out.find("== System =="), std::string::npos);
    EXPECT_EQ(run.out.find("== Tasks =="), std::string::npos);
}

// corvane-host's own views come only where named, in the order named, in
// text and JSON; an overflow is told once per run on standard error and
// changes no exit status.
TEST(CorvaneHost, HostViewsAreShownWhereNamedAndAnOverflowIsToldOnce) {
    HostRun text = RunHost("--view waiters --view System --view STACKS --stops 3 --quiet");
    ASSERT_EQ(text.status, 0) << text.out;
    size_t waiters = text.out.find("== Waiters ==");
    size_t system = text.out.find("== System ==");
    size_t stacks = text.out.find("== Stacks ==");
    // The positions must follow the order of the --view options. The options are written as
    // waiters and STACKS while the headings read Waiters and Stacks, so case must not matter
    // either.
    EXPECT_TRUE(waiters < system && system < stacks) << text.out;
    EXPECT_EQ(text.out.find("== Tasks =="), std::string::npos) << "read for the host views, not shown";
    EXPECT_NE(text.out.find("STACK OVERFLOW: fill gone at the base"), std::string::npos);

    // The order of the redirections matters: standard error is first sent to the pipe, then
    // standard output alone goes to /dev/null. Reversed, both would be discarded.
    HostRun errors = RunCommand(std::string(CORVANE_HOST_PATH) + " --view Stacks --stops 3 2>&1 >/dev/null");
    EXPECT_EQ(errors.status, 0);
    EXPECT_EQ(errors.out,
              "corvane-host: stop 1: task 10 (BlinkLedTask): STACK OVERFLOW: fill gone at the base; "
              "below: nothing the program's symbols name\n");

    HostRun json = RunHost("--view Stacks --format json --stats --stops 1");
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(json.out.rfind("{\"stop\":1,", 0), 0u) << json.out.substr(0, 80);
    EXPECT_NE(json.out.find("\"panes\":[{\"view\":\"Stacks\",\"shown\":true,\"columns\":[{\"title\":\"ID\""),
              std::string::npos)
        << json.out.substr(0, 400);
    EXPECT_NE(json.out.find("{\"text\":\"928 Bytes (45%)\"}"), std::string::npos) << "MainTask's peak";
    EXPECT_EQ(json.out.find("\"view\":\"Tasks\""), std::string::npos);
}

// The last line corvane-host wrote to standard error.
std::string LastLine(const std::string& text) {
    size_t end = text.size() - (text.empty() || text.back() != '\n' ? 0 : 1);
    // The search begins before the final newline, so that newline is not taken for the start of
    // the line. For "a\nb\n" `end` is 3, the newline at 1 is found and "b" is returned.
    size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1));
}

constexpr unsigned kLineMs = 10000;
constexpr unsigned kEndMs = 10000;

// SIGTERM and SIGHUP end a run as Ctrl-C does: after the stop it is at, with
// one line, and the status a shell gives a process the signal killed.
TEST(CorvaneHost, TerminatingSignalsEndTheRunAfterAStopWithOneLine) {
    struct Case {
        int signal;
        // The status is 128 plus the signal number: SIGHUP is 1 and gives 129, SIGINT 2 gives 130,
        // SIGTERM 15 gives 143.
        int status;
        const char* line;
    } cases[] = {
        {SIGINT, 130, "corvane-host: interrupted after stop "},
        {SIGTERM, 143, "corvane-host: interrupted by SIGTERM after stop "},
        {SIGHUP, 129, "corvane-host: interrupted by SIGHUP after stop "},
    };
    for (const Case& c : cases) {
        ChildProcess host({CORVANE_HOST_PATH, "--stops", "100000", "--view", "System", "--quiet"});
        // Waiting for the second stop shows that the host is in the middle of its run; a signal
        // sent during start-up could kill it before it is ready to print its line. The large stop
        // count keeps it from finishing first.
        ASSERT_FALSE(host.AwaitOutputLine("target stop 2 ", kLineMs).empty());
        host.Signal(c.signal);
        EXPECT_EQ(host.Finish(kEndMs), c.status) << c.line;
        EXPECT_EQ(LastLine(host.Err()).rfind(c.line, 0), 0u) << host.Err();
        EXPECT_EQ(host.Out().back(), '\n') << "the stop being printed is finished";
    }
}

// An output that takes no more (a pager that quit, a full disk) ends the run
// with one line and status 1, never silently by SIGPIPE or with status 0.
TEST(CorvaneHost, AnOutputThatTakesNoMoreEndsTheRunWithOneLineAndStatusOne) {
    ChildProcess closed({CORVANE_HOST_PATH, "--stops", "100000", "--view", "System", "--quiet"});
    ASSERT_FALSE(closed.AwaitOutputLine("target stop 1 ", kLineMs).empty());
    // With the reading end gone, the host's next write fails with EPIPE, whose text is "Broken
    // pipe", provided SIGPIPE does not end the process.
    closed.CloseOutput();
    EXPECT_EQ(closed.Finish(kEndMs), 1);
    EXPECT_NE(LastLine(closed.Err()).find("the panes cannot be written: Broken pipe"), std::string::npos)
        << closed.Err();

    // Standard error into the pipe that is read, standard output to the full disk.
    const std::string host = CORVANE_HOST_PATH;
    // Writes to /dev/full fail with ENOSPC. Output this short may stay in a buffer until the final
    // flush, so an error that shows up only there must also lead to status 1.
    HostRun full = RunCommand(host + " --stops 2 2>&1 >/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(Lines(full.out), 1u) << full.out;
    EXPECT_NE(full.out.find("cannot be written: No space left on device"), std::string::npos) << full.out;
    HostRun list = RunCommand(host + " --list 2>&1 >/dev/full");
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.out.find("the output cannot be written"), std::string::npos) << list.out;
}

} // namespace
