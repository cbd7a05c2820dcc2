// gdb-multiarch through corvane-host's GDB server on every QEMU board, and on
// the Cortex-M3 board with the tests' private-order port described by a
// layout file: every waiting task unwinds from its service to its own
// function and task_start, and its registers are the words its port saved,
// read back from target memory as the board's port lays them out; the
// floating-point registers where the frame holds them (on the FPU boards the
// floating-point tasks' known values, which they find again when they run
// on), unavailable where it does not. A layout that cannot be read ends
// corvane-host before it starts, with one line.
#include "gdb_batch.h"

#include "real/host_runner.h"
#include "real/qemu/qemu_boards.h"
#include "real/qemu/qemu_emulator.h"
#include "real/real_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

const std::string kGdb = CORVANE_GDB;
constexpr unsigned kLimitSeconds = 30;
constexpr unsigned kContextWords = 60; // more than the largest context with its extended frame
constexpr uint32_t kSecondFpuExinf = 100;

// For every thread: its id, name and details, and for a waiting one its backtrace,
// its saved context's address and its first WORDS words, and its registers
// as GDB shows them (FPU: the board's firmware has floating-point tasks).
const char kDumpThreads[] = R"py(
import threading
# On a board with a floating-point unit, a stop where a floating-point task waits
# (on a loaded host they may both be ready at a stop): the target runs on until one does.
def fpu_task_waits():
    gdb.execute("info threads", to_string=True)
    return any(t.name == "fpu_task" and (t.details or "").startswith("WAITING")
               for t in gdb.selected_inferior().threads())
for attempt in range(50):
    if not FPU or fpu_task_waits():
        break
    threading.Timer(0.03, lambda: gdb.post_event(lambda: gdb.execute("interrupt"))).start()
    gdb.execute("continue")
registers = ["r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "sp", "lr", "pc",
             "xpsr", "fpscr", "d8"] + ["s%d" % n for n in range(32)]
for thread in sorted(gdb.selected_inferior().threads(), key=lambda t: t.ptid[1]):
    task = thread.ptid[1]
    # The thread's name (from the thread list), then its details.
    print("THREAD %d %s, %s" % (task, thread.name or "", thread.details or ""))
    if not (thread.details or "").startswith("WAITING"):
        continue
    thread.switch()
    try:
        print(gdb.execute("bt", to_string=True), end="")
    except gdb.error as error:
        print("BT-ERROR %s" % error)
    ctx = "((T_TCB *)_kernel_cnstbl.ctrtbl[%d])->ctx" % task
    print("CTX %d" % int(gdb.parse_and_eval("(unsigned int)" + ctx)))
    dump = gdb.execute("x/%dwx %s" % (WORDS, ctx), to_string=True)
    print("WORDS " + " ".join(w for line in dump.splitlines() for w in line.split(":", 1)[1].split()))
    for name in registers:
        try:
            print("REG " + gdb.execute("info registers " + name, to_string=True).strip())
        except gdb.error:
            pass
end
)py";

// "fpu_check" before and after the target ran on for a while.
const char kCheckCounts[] = "printf \"COUNTS %u %u\\n\", fpu_check.rounds, fpu_check.changed\n";

struct Thread {
    uint32_t id = 0;
    std::string name;
    std::string details;
    std::vector<std::string> frames;
    uint32_t ctx = 0;
    std::vector<uint32_t> words;
    std::map<std::string, std::optional<uint64_t>> registers; // nothing: unavailable
};

// "r4  0x20000008  536870920", "s16  16  (raw 0x41800000)", "d8  <unavailable>"
void ParseRegister(const std::string& line, Thread& thread) {
    std::istringstream fields(line);
    std::string name;
    std::string value;
    if (!(fields >> name >> value)) {
        return;
    }
    size_t raw = line.find("(raw 0x");
    if (value == "<unavailable>") {
        thread.registers[name] = std::nullopt;
    } else if (raw != std::string::npos) {
        thread.registers[name] = std::stoull(line.substr(raw + 5), nullptr, 16);
    } else if (value.rfind("0x", 0) == 0) {
        thread.registers[name] = std::stoull(value, nullptr, 16);
    }
}

std::vector<Thread> ParseThreads(const std::string& output) {
    std::vector<Thread> threads;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("THREAD ", 0) == 0) {
            Thread thread;
            std::istringstream fields(line.substr(7));
            fields >> thread.id;
            std::getline(fields >> std::ws, thread.details);
            thread.name = thread.details.substr(0, thread.details.find(','));
            threads.push_back(thread);
        } else if (threads.empty()) {
            continue;
        } else if (line.rfind('#', 0) == 0) {
            threads.back().frames.push_back(line);
        } else if (line.rfind("CTX ", 0) == 0) {
            threads.back().ctx = static_cast<uint32_t>(std::stoul(line.substr(4)));
        } else if (line.rfind("WORDS ", 0) == 0) {
            std::istringstream words(line.substr(6));
            for (std::string word; words >> word;) {
                threads.back().words.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
            }
        } else if (line.rfind("REG ", 0) == 0) {
            ParseRegister(line.substr(4), threads.back());
        }
    }
    return threads;
}

uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// GDB's session on `board` through corvane-host (with `extra` options):
// every thread, then fpu_check before and after the target ran on.
std::string Session(const QemuBoard& board, const std::vector<std::string>& extra, std::string& serverErr) {
    Emulator emulator(board);
    if (!emulator.Started()) {
        return "QEMU did not start";
    }
    std::vector<std::string> options = {"--view", "Tasks"};
    options.insert(options.end(), extra.begin(), extra.end());
    std::vector<std::string> args = {"--elf", board.elf, "--gdb", emulator.Address()};
    args.insert(args.end(), options.begin(), options.end());
    ServingHost server(args);
    if (server.Address().empty()) {
        serverErr = server.Host().Err();
        return "corvane-host did not start";
    }
    std::string dump = "python\nWORDS = " + std::to_string(kContextWords) +
                       "\nFPU = " + (board.fpu ? "True" : "False") + kDumpThreads;
    std::string counts = board.fpu ? kCheckCounts : "";
    return RunGdb(server.Address(),
                  RunThenInterrupt(0.5) + dump + counts + RunThenInterrupt(0.3) + counts + "detach\n",
                  board.elf);
}

// Every waiting task's backtrace and registers against its saved context.
void CheckWaitingTasks(const QemuBoard& board, const std::vector<Thread>& threads,
                       const std::string& output) {
    unsigned waiting = 0;
    unsigned extended = 0;
    for (const Thread& thread : threads) {
        if (thread.details.find(", WAITING") == std::string::npos) {
            continue;
        }
        ++waiting;
        SCOPED_TRACE("task " + std::to_string(thread.id) + " (" + thread.details + ")");
        ASSERT_GE(thread.frames.size(), 2u) << output;
        EXPECT_NE(thread.frames.front().find(" in "), std::string::npos) << "a service: " << thread.frames[0];
        EXPECT_NE(thread.frames.back().find(" task_start ()"), std::string::npos) << thread.frames.back();
        bool own = false;
        for (const std::string& frame : thread.frames) {
            own = own || frame.find(" " + thread.name + " (") != std::string::npos;
        }
        EXPECT_TRUE(own) << "no frame of " << thread.name << " in\n" << output;

        ASSERT_EQ(thread.words.size(), kContextWords) << output;
        SavedContext saved = ReadSavedContext(
            board, thread.ctx, [&](uint32_t address) { return thread.words[(address - thread.ctx) / 4]; });
        extended += saved.extended ? 1 : 0;
        for (const auto& [name, value] : saved.registers) {
            if (name == "-" || name == "exc_return" || name == "psplim") {
                continue; // the port's own words, no register of the task's
            }
            ASSERT_EQ(thread.registers.count(name), 1u) << name << "\n" << output;
            EXPECT_EQ(thread.registers.at(name), value) << name;
        }
        EXPECT_EQ(thread.registers.at("sp"), saved.resumeSp);
        if (board.fpu) {
            // The FP registers a context does not hold are not the CPU's.
            for (const char* name : {"s16", "s0", "s31", "fpscr", "d8"}) {
                ASSERT_EQ(thread.registers.count(name), 1u) << name << "\n" << output;
                EXPECT_EQ(thread.registers.at(name).has_value(), saved.extended) << name;
            }
            if (saved.extended) {
                uint64_t d8 = uint64_t{*thread.registers.at("s17")} << 32 | *thread.registers.at("s16");
                EXPECT_EQ(thread.registers.at("d8"), d8);
            }
        }
        if (thread.name == "fpu_task") {
            EXPECT_TRUE(saved.extended) << "a floating-point task waits with its registers live";
            uint32_t exinf = thread.registers.at("s0") == FloatBits(0.0f) ? 0 : kSecondFpuExinf;
            for (unsigned n = 0; n < 32; ++n) {
                std::string name = "s" + std::to_string(n);
                EXPECT_EQ(thread.registers.at(name), FloatBits(static_cast<float>(exinf + n))) << name;
            }
        }
    }
    EXPECT_GT(waiting, 5u) << output;
    EXPECT_EQ(extended > 0, board.fpu) << extended << " contexts with the extended frame";
}

class BoardSession : public ::testing::TestWithParam<QemuBoard> {};

TEST_P(BoardSession, EveryWaitingTaskUnwindsToItsFunctionWithTheRegistersItsPortSaved) {
    const QemuBoard& board = GetParam();
    SKIP_WITHOUT_QEMU_FOR(board);
    if (kGdb.empty()) {
        GTEST_SKIP() << "gdb-multiarch is not installed";
    }
    std::string serverErr;
    std::string output = Session(board, {}, serverErr);
    std::vector<Thread> threads = ParseThreads(output);
    ASSERT_GE(threads.size(), 13u) << output << serverErr;
    CheckWaitingTasks(board, threads, output);
    if (board.fpu) {
        // They had their registers back after every wait, and went on.
        std::vector<std::string> counts = LinesWith(output, {"COUNTS "});
        ASSERT_EQ(counts.size(), 2u) << output;
        unsigned before = 0, after = 0, changed = 0;
        ASSERT_EQ(std::sscanf(counts[0].c_str(), "COUNTS %u %u", &before, &changed), 2);
        EXPECT_EQ(changed, 0u);
        ASSERT_EQ(std::sscanf(counts[1].c_str(), "COUNTS %u %u", &after, &changed), 2);
        EXPECT_EQ(changed, 0u);
        EXPECT_GT(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardSession, ::testing::ValuesIn(QemuBoards()), BoardName);

// A port written elsewhere, described by a layout file: right with it; the
// Cortex-M3 port's layout, which the build calls for, takes other words for
// the tasks' pc.
TEST(PrivatePortSession, ALayoutFileGivesTheRegistersOfAPortInAnOrderOfItsOwn) {
    const QemuBoard& board = PrivatePortBoard();
    SKIP_WITHOUT_QEMU_FOR(board);
    if (kGdb.empty()) {
        GTEST_SKIP() << "gdb-multiarch is not installed";
    }
    std::string serverErr;
    std::string output = Session(board, {"--context-layout", board.layout}, serverErr);
    std::vector<Thread> threads = ParseThreads(output);
    ASSERT_GE(threads.size(), 13u) << output << serverErr;
    CheckWaitingTasks(board, threads, output);

    output = Session(board, {}, serverErr);
    threads = ParseThreads(output);
    ASSERT_GE(threads.size(), 13u) << output << serverErr;
    unsigned wrong = 0;
    for (const Thread& thread : threads) {
        if (thread.words.size() != kContextWords || thread.registers.count("pc") == 0) {
            continue;
        }
        SavedContext saved = ReadSavedContext(
            board, thread.ctx, [&](uint32_t address) { return thread.words[(address - thread.ctx) / 4]; });
        for (const auto& [name, value] : saved.registers) {
            wrong += name == "pc" && thread.registers.at("pc") != value ? 1 : 0;
        }
    }
    EXPECT_GT(wrong, 0u) << output;
}

TEST(ContextLayoutOption, ALayoutThatCannotBeReadIsOneLineAndAUsageError) {
    std::string dir = ::testing::TempDir();
    std::string bad = dir + "bad_layout_" + std::to_string(getpid()) + ".txt";
    std::ofstream(bad) << "layout bad\nsaved r4-r11 r4\nframe standard\n";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--context-layout", bad}, "corvane-host: context layout " + bad + ", line 2: r4 is saved twice\n"},
        {{"--context-layout", dir + "no_such_layout"},
         "corvane-host: cannot read context layout " + dir +
             "no_such_layout: No such file or directory (the "
             "ports' own layouts: cortex-m0, cortex-m3, "
             "cortex-m4f, cortex-m33)\n"},
    };
    for (const Case& c : cases) {
        // No target is asked: the layout is read first.
        std::vector<std::string> args = {
            "--elf",       DefaultBoard().elf.empty() ? "/dev/null" : DefaultBoard().elf,
            "--gdb",       "127.0.0.1:1",
            "--serve-gdb", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HostRun run = RunCorvaneHost(args, kLimitSeconds);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
    }
    std::remove(bad.c_str());

    HostRun run = RunCorvaneHost({"--context-layout", "cortex-m4f"}, kLimitSeconds);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find("--context-layout"), std::string::npos) << run.err;
}

} // namespace
