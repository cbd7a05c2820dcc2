// corvane-host --watch through a pseudo-terminal: the views redrawn in place
// at every stop, changed cells in bold, colours unless NO_COLOR, lines as wide
// as the terminal (or COLUMNS) and frames as high; off a terminal, plain stops
// appended. The live target is a scripted stub serving the firmware's memory,
// whose clock moves on at every stop.
#include "real/host_runner.h"
#include "real/real_fixture.h"
#include "real/stub/program_stub.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

// Each test takes its command line from the fixture's Args, which starts a fresh stub, and hands
// it to RunOnTerminal, which returns the exit status and the raw bytes the program wrote. Frames
// cuts those bytes at the header of each stop; LineWith then picks a line with its escape
// sequences kept, to look for bold, while VisibleLines strips them, to measure width and height.
// SetUp has to find the clock's and the running task's addresses first, because Args patches the
// stub's memory there. The last test runs the same arguments without a terminal.
extern char** environ;

namespace {

constexpr unsigned kLimitSeconds = 60;
// The longest wait for output before the deadline is looked at again.
constexpr int kPollMs = 50;
constexpr char kFrameStart[] = "corvane-host --watch: stop ";
constexpr char kBold[] = "\x1b[1m";
// The middle of a 24-bit background colour sequence; the leading semicolon means it matches only
// after another parameter.
constexpr char kBackground[] = ";48;2;";

// The status stays -1 if the fork failed, and is -1 too if a signal ended the program, as the kill
// at the deadline does.
struct TerminalRun {
    int status = -1;
    std::string out;
};

// Runs corvane-host on a new pseudo-terminal of `columns` x `rows`, its
// environment without COLUMNS, LINES and NO_COLOR but for `extra`.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const std::vector<std::string>& extra,
                          unsigned short columns, unsigned short rows) {
    std::vector<std::string> all = {CORVANE_HOST_PATH};
    all.insert(all.end(), args.begin(), args.end());
    // The inherited variables of the three names are dropped, so a COLUMNS, LINES or NO_COLOR in
    // `extra` is the only one the program sees.
    std::vector<std::string> environment = extra;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        if (text.rfind("COLUMNS=", 0) != 0 && text.rfind("LINES=", 0) != 0 &&
            text.rfind("NO_COLOR=", 0) != 0) {
            environment.push_back(text);
        }
    }
    // The pointers lead into the strings of `all` and `environment`, so both vectors must be
    // complete by now and outlive the execve: growing one later could move its strings.
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    TerminalRun run;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    int master = -1;
    // The child gets the terminal as its standard input, output and error, so `out` holds both
    // output streams mixed.
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        // Reached only if execve failed; _exit keeps the forked copy of the test program from
        // running its exit handlers or flushing its buffers twice.
        _exit(127);
    }
    if (pid < 0) {
        return run;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLimitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{master, POLLIN, 0};
        if (poll(&readable, 1, kPollMs) <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break; // EIO once the program has closed the terminal
        }
        run.out.append(buffer, static_cast<size_t>(got));
    }
    // Without the kill, waitpid would block for as long as a hanging program runs.
    if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
    }
    int raw = 0;
    waitpid(pid, &raw, 0);
    close(master);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// What precedes the first header, such as the clearing of the screen, belongs to no frame; escape
// sequences written just before a later header end up at the end of the frame before it.
std::vector<std::string> Frames(const std::string& out) {
    std::vector<std::string> frames;
    for (size_t at = out.find(kFrameStart); at != std::string::npos;) {
        size_t next = out.find(kFrameStart, at + 1);
        frames.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return frames;
}

// The characters a line shows: without escape sequences, line ends and the
// carriage returns the terminal adds.
std::vector<std::string> VisibleLines(const std::string& text) {
    // Starts with one empty line so that back() is valid; "a\nb\n" therefore gives three lines,
    // the last one empty.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            // A sequence ends at its first letter, which the for loop's own step then passes: of
            // "\x1b[1mX" only X is left.
            while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) {
                ++i;
            }
        } else if (text[i] == '\n') {
            lines.emplace_back();
        } else if (text[i] != '\r') {
            lines.back() += text[i];
        }
    }
    return lines;
}

// Gives the first line that holds `word`, usually with the line end before it, or an empty string
// if there is none.
std::string LineWith(const std::string& frame, const std::string& word) {
    size_t at = frame.find(word);
    if (at == std::string::npos) {
        return "";
    }
    size_t start = frame.rfind('\n', at);
    size_t end = frame.find('\n', at);
    return frame.substr(start == std::string::npos ? 0 : start, end - start);
}

class Watch : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_FIRMWARE();
        RealWorld file({kFirmwareElf, {}, "", 0});
        ASSERT_TRUE(file.Discover());
        const KernelLayout& layout = file.model.layout;
        clock = layout.systimAddr + layout.sysTimeLowOffset;
        runningTask = layout.systblAddr + layout.systblOffsets[kSysRun];
        idSize = layout.idSize;
    }
    // The arguments of a run against a stub of its own (a stub serves one connection).
    std::vector<std::string> Args(const char* stops) {
        // Held by pointer, so a stub stays at its address when the vector grows, and lives until
        // the test ends, after the run that connects to it.
        stubs.push_back(std::make_unique<ProgramStub>());
        ProgramStub& stub = *stubs.back();
        std::string error;
        EXPECT_TRUE(stub.Load(kFirmwareElf, error)) << error;
        stub.AdvanceAtEveryStop(clock, kClockStep);
        stub.Set(runningTask, kRunningTask, idSize); // the file's RAM starts with no task running

        // Started last, so the first stop already shows the patched memory.
        stub.Start();
        return {"--elf",    kFirmwareElf, "--gdb",  stub.Address(), "--watch", "--stops", stops,
                "--run-ms", "10",         "--view", "System",       "--view",  "Tasks"};
    }
    static constexpr uint32_t kClockStep = 25;
    static constexpr uint32_t kRunningTask = 1;
    uint32_t clock = 0;
    uint32_t runningTask = 0; // address of the running task's ID
    unsigned idSize = 0;
    std::vector<std::unique_ptr<ProgramStub>> stubs;
};

TEST_F(Watch, FramesAreRedrawnInPlaceWithTheChangesInBold) {
    TerminalRun run = RunOnTerminal(Args("3"), {}, 160, 60);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("menu handed over"), std::string::npos) << "no banner over the screen";
    EXPECT_EQ(run.out.find("\x1b[H\x1b[2J"), 0u) << "the first frame clears the screen";
    std::vector<std::string> frames = Frames(run.out);
    ASSERT_EQ(frames.size(), 3u) << run.out;
    // The search begins behind the first seven bytes, the opening clear itself.
    EXPECT_EQ(run.out.find("\x1b[2J", std::strlen("\x1b[H\x1b[2J")), std::string::npos)
        << "later frames draw over the last one";
    EXPECT_EQ(frames[0].find(kBold), std::string::npos) << "nothing changed before the first stop";
    // Bold marks a difference from the stop before, so checking starts at the second frame: the
    // clock moves on by kClockStep each time, while the tick time serves as the constant cell.
    for (size_t i = 1; i < frames.size(); ++i) {
        std::string clockLine = LineWith(frames[i], "System Clock");
        EXPECT_NE(clockLine.find(kBold), std::string::npos) << "stop " << i + 1 << ": " << clockLine;
        EXPECT_EQ(LineWith(frames[i], "Tick Time").find(kBold), std::string::npos)
            << "unchanged cells stay plain";
    }
    EXPECT_NE(frames[0].find(kBackground), std::string::npos) << "the running task's colour";
}

TEST_F(Watch, NoColorKeepsTheBoldAndDropsTheColours) {
    TerminalRun run = RunOnTerminal(Args("2"), {"NO_COLOR=1"}, 160, 60);
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::string> frames = Frames(run.out);
    ASSERT_EQ(frames.size(), 2u) << run.out;
    EXPECT_EQ(run.out.find(kBackground), std::string::npos);
    EXPECT_NE(LineWith(frames[1], "System Clock").find(kBold), std::string::npos);
}

TEST_F(Watch, LinesFitTheTerminalOrColumnsAndFramesItsHeight) {
    // The expected height is one row less than the terminal's or LINES: 60 gives 59, 12 gives 11.
    // COLUMNS is tried both below and above the real 90 columns, so it must win either way.
    struct Case {
        std::vector<std::string> environment;
        unsigned short columns, rows;
        size_t width, height;
    } cases[] = {
        {{}, 90, 60, 90, 59},
        {{"COLUMNS=60"}, 90, 60, 60, 59},
        {{"COLUMNS=100", "LINES=12"}, 90, 60, 100, 11},
    };
    for (const Case& c : cases) {
        TerminalRun run = RunOnTerminal(Args("2"), c.environment, c.columns, c.rows);
        ASSERT_EQ(run.status, 0) << run.out;
        std::vector<std::string> frames = Frames(run.out);
        ASSERT_EQ(frames.size(), 2u) << run.out;
        for (const std::string& frame : frames) {
            std::vector<std::string> lines = VisibleLines(frame);
            EXPECT_LE(lines.size(), c.height + 1)
                << c.width << "x" << c.height; // the last line end starts one more
            size_t widest = 0;
            for (const std::string& line : lines) {
                widest = std::max(widest, line.size());
            }
            EXPECT_LE(widest, c.width) << frame;
            // Guards against lines that fit merely by being short: at width 90 the widest must
            // exceed 67 characters, at 60 it must exceed 45.
            EXPECT_GT(widest, c.width * 3 / 4) << "the room is used: " << frame;
        }
    }
}

TEST_F(Watch, OffATerminalStopsAreAppendedPlain) {
    HostRun run = RunCorvaneHost(Args("2"), kLimitSeconds);
    ASSERT_EQ(run.status, 0) << run.err;
    // No escape byte at all rules out bold, colours and cursor movement in one check.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(LinesWith(run.out, {"######## target stop"}).size(), 2u) << run.out;
    EXPECT_EQ(LinesWith(run.out, {"System Clock"}).size(), 2u) << run.out;
}

} // namespace
