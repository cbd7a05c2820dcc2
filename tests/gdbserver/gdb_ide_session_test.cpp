// corvane-host's GDB server as an IDE meets it, on the firmware under QEMU: a
// real gdb-multiarch driven through its machine interface (mi3) a command at
// a time, and in batch mode. Sessions are started, ended and started again
// against one corvane-host; a step of a waiting task ends in that task; the
// threads carry the tasks' names and keep their ids when the kernel is found
// after start-up; a dormant task has a frame; a target that runs another
// build is warned of; corvane-host started before QEMU waits for it. Every
// program is started on loopback ports and killed at a bound; the tests are
// skipped without QEMU, the cross compiler or GDB.
#include "gdb_batch.h"
#include "gdb_mi.h"

#include "real/qemu_emulator.h"
#include "real/real_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const std::string kGdb = CORVANE_GDB;
const std::string kVariants = CORVANE_FIRMWARE_VARIANTS;
constexpr unsigned kLineLimitMs = 10000;
constexpr int kInterrupted = 130;

#define SKIP_WITHOUT_TOOLS()                                                                                 \
    if (kQemu.empty() || kFirmwareElf.empty() || kGdb.empty()) {                                             \
        GTEST_SKIP() << "qemu-system-arm, arm-none-eabi-gcc or gdb-multiarch is not installed";              \
    }

// A loopback port that was free a moment ago.
uint16_t FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

std::string Variant(const std::string& name) {
    return kVariants + "/" + name + ".elf";
}

// The value of `field="..."` in an MI record, or empty.
std::string Field(const std::string& record, const std::string& field) {
    size_t at = record.find(field + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    at += field.size() + 2;
    return record.substr(at, record.find('"', at) - at);
}

// Connects as an IDE's debug configuration does.
std::string Connect(MiGdb& gdb, const std::string& address) {
    return gdb.Command("-target-select extended-remote " + address);
}

// The task ID of a "Thread N" target id; 0 for another.
uint32_t TaskId(const std::string& targetId) {
    return targetId.rfind("Thread ", 0) == 0 ? static_cast<uint32_t>(std::stoul(targetId.substr(7))) : 0;
}

// Task ID -> name of the threads that are tasks.
std::map<uint32_t, std::string> TaskNames(const std::vector<MiGdb::Thread>& threads) {
    std::map<uint32_t, std::string> names;
    for (const MiGdb::Thread& thread : threads) {
        uint32_t task = TaskId(thread.targetId);
        if (task != 0 && task < 0x10000) {
            names[task] = thread.name;
        }
    }
    return names;
}

// The first thread whose details begin with `details`.
const MiGdb::Thread* FindThread(const std::vector<MiGdb::Thread>& threads, const std::string& details) {
    auto found = std::find_if(threads.begin(), threads.end(), [&details](const MiGdb::Thread& thread) {
        return thread.details.rfind(details, 0) == 0;
    });
    return found == threads.end() ? nullptr : &*found;
}

// An IDE's debug session, ended and started again against one corvane-host:
// each finds the same tasks, by name; a step of a task that waits (a delay,
// which ends) ends in that task; a dormant task has a frame.
TEST(GdbAsAnIde, SessionsStartAndEndAgainstOneServerAndAStepOfAWaitingTaskEndsInIt) {
    SKIP_WITHOUT_TOOLS();
    std::set_terminate(nullptr);
    Emulator board(kFirmwareElf);
    ServingHost server({"--elf", kFirmwareElf, "--gdb", board.Address(), "--view", "Tasks"});
    ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
    std::map<uint32_t, std::string> first;
    {
        MiGdb gdb(kFirmwareElf);
        ASSERT_NE(Connect(gdb, server.Address()).find("^connected"), std::string::npos) << gdb.Output();
        // The kernel runs until the sampler takes a reading: the other tasks wait.
        ASSERT_NE(gdb.Command("-break-insert next_reading").find("^done"), std::string::npos) << gdb.Output();
        ASSERT_NE(gdb.Command("-exec-continue").find("^running"), std::string::npos) << gdb.Output();
        std::string hit = gdb.Await("*stopped");
        ASSERT_NE(hit.find("reason=\"breakpoint-hit\""), std::string::npos) << gdb.Output();
        gdb.Command("-break-delete");
        std::vector<MiGdb::Thread> threads = MiGdb::Threads(gdb.Command("-thread-info"));
        first = TaskNames(threads);
        ASSERT_FALSE(first.empty()) << gdb.Output();
        EXPECT_EQ(first[3], "sampler_task") << gdb.Output();
        for (const auto& task : first) {
            EXPECT_FALSE(task.second.empty()) << "task " << task.first << " has no name\n" << gdb.Output();
        }

        const MiGdb::Thread* delayed = FindThread(threads, "WAITING, DELAY");
        ASSERT_NE(delayed, nullptr) << gdb.Output();
        const std::string id = std::to_string(delayed->id);
        ASSERT_NE(gdb.Command("-exec-next --thread " + id).find("^running"), std::string::npos)
            << gdb.Output();
        std::string stepped = gdb.Await("*stopped");
        EXPECT_NE(stepped.find("reason=\"end-stepping-range\""), std::string::npos) << stepped;
        EXPECT_EQ(Field(stepped.substr(stepped.find("*stopped")), "thread-id"), id) << stepped;
        EXPECT_EQ(stepped.find("signal-received"), std::string::npos) << stepped;

        std::vector<MiGdb::Thread> after = MiGdb::Threads(gdb.Command("-thread-info"));
        const MiGdb::Thread* dormant = FindThread(after, "DORMANT");
        ASSERT_NE(dormant, nullptr) << gdb.Output();
        std::string frames = gdb.Command("-stack-list-frames --thread " + std::to_string(dormant->id));
        EXPECT_NE(frames.find("^done,stack=[frame={level=\"0\""), std::string::npos) << frames;
        EXPECT_NE(frames.find("func=\"" + dormant->name + "\""), std::string::npos) << frames;

        EXPECT_NE(gdb.Command("-target-detach").find("^done"), std::string::npos) << gdb.Output();
    }
    {
        MiGdb gdb(kFirmwareElf);
        ASSERT_NE(Connect(gdb, server.Address()).find("^connected"), std::string::npos)
            << gdb.Output() << server.Host().Err();
        EXPECT_EQ(TaskNames(MiGdb::Threads(gdb.Command("-thread-info"))), first) << gdb.Output();
        EXPECT_NE(gdb.Command("-target-detach").find("^done"), std::string::npos) << gdb.Output();
    }
    server.Host().Signal(SIGINT);
    EXPECT_EQ(server.Host().Finish(kLineLimitMs), kInterrupted) << server.Host().Err();
    EXPECT_NE(server.Host().Err().find("GDB detached; waiting for the next GDB on " + server.Address()),
              std::string::npos)
        << server.Host().Err();
}

// A kernel in initialised data is found once the start-up code has copied
// it: the processor keeps the thread GDB knew from the reset, and each task
// comes as a thread of its own.
TEST(GdbAsAnIde, AKernelFoundAfterStartUpKeepsTheProcessorsThreadAndAddsTheTasks) {
    SKIP_WITHOUT_TOOLS();
    const std::string elf = Variant("late_kernel");
    Emulator board(elf);
    ServingHost server({"--elf", elf, "--gdb", board.Address(), "--view", "Tasks", "--one-session"});
    ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
    MiGdb gdb(elf);
    ASSERT_NE(Connect(gdb, server.Address()).find("^connected"), std::string::npos) << gdb.Output();
    std::vector<MiGdb::Thread> atReset = MiGdb::Threads(gdb.Command("-thread-info"));
    ASSERT_EQ(atReset.size(), 1u) << gdb.Output();
    EXPECT_EQ(atReset[0].targetId, "Thread 65536");
    EXPECT_EQ(atReset[0].details, "the processor, no kernel found yet");

    gdb.Command("-break-insert main");
    gdb.Command("-exec-continue");
    std::string stop = gdb.Await("*stopped");
    EXPECT_NE(stop.find("=thread-created,id=\"2\""), std::string::npos) << stop;
    std::vector<MiGdb::Thread> atMain = MiGdb::Threads(gdb.Command("-thread-info"));
    ASSERT_GT(atMain.size(), 2u) << gdb.Output();
    auto processor = std::find_if(atMain.begin(), atMain.end(), [](const MiGdb::Thread& thread) {
        return thread.targetId == "Thread 65536";
    });
    ASSERT_NE(processor, atMain.end()) << gdb.Output();
    EXPECT_EQ(processor->id, atReset[0].id) << "the processor keeps its thread";
    EXPECT_EQ(processor->details, "the processor, outside every task");
    EXPECT_EQ(gdb.Output().find("=thread-exited"), std::string::npos) << gdb.Output();
    EXPECT_EQ(TaskNames(atMain).size(), atMain.size() - 1) << gdb.Output();
}

// One GDB session in extended-remote: a detach leaves no threads and the
// target running, 'attach' takes it again with the same threads; the next
// session finds them too.
TEST(GdbThroughServerSessions, DetachAttachAndASecondSessionSeeTheSameThreads) {
    SKIP_WITHOUT_TOOLS();
    Emulator board(kFirmwareElf);
    ServingHost server({"--elf", kFirmwareElf, "--gdb", board.Address(), "--view", "Tasks"});
    ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
    std::string output = RunGdb(server.Address(),
                                RunThenInterrupt(0.3) + "echo BEGIN-FIRST\\n\ninfo threads\ndetach\n" +
                                    "echo BEGIN-DETACHED\\n\ninfo threads\nattach 1\n" +
                                    "echo BEGIN-ATTACHED\\n\ninfo threads\ndetach\n",
                                kFirmwareElf);
    auto ids = [](const std::string& text) {
        std::vector<uint32_t> found;
        for (const ThreadLine& thread : InfoThreads(text)) {
            if (thread.id < 0x10000) {
                found.push_back(thread.id);
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    std::vector<uint32_t> first = ids(Section(output, "BEGIN-FIRST"));
    ASSERT_FALSE(first.empty()) << output;
    EXPECT_NE(Section(output, "BEGIN-DETACHED").find("No threads."), std::string::npos) << output;
    EXPECT_EQ(ids(Section(output, "BEGIN-ATTACHED")), first) << output;

    std::string second = RunGdb(server.Address(), "echo BEGIN-SECOND\\n\ninfo threads\n", kFirmwareElf);
    EXPECT_EQ(ids(Section(second, "BEGIN-SECOND")), first) << second;
    EXPECT_EQ(second.find("Remote connection closed"), std::string::npos) << second;
}

// A dormant task's backtrace is the frame it will start in, not an error.
TEST(GdbThroughServerSessions, ADormantTasksBacktraceIsItsFunction) {
    SKIP_WITHOUT_TOOLS();
    Emulator board(kFirmwareElf);
    ServingHost server({"--elf", kFirmwareElf, "--gdb", board.Address(), "--view", "Tasks", "--one-session"});
    ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
    std::string output = RunGdb(server.Address(), RunThenInterrupt(0.3) + R"(python
import re
found = re.search(r"Thread (\d+) has", gdb.execute("thread find DORMANT", to_string=True))
gdb.execute("thread " + found.group(1))
print("NAME " + gdb.selected_thread().name)
gdb.execute("echo BEGIN-BT\\n")
gdb.execute("bt")
end
detach
)",
                                kFirmwareElf);
    size_t name = output.find("NAME ");
    ASSERT_NE(name, std::string::npos) << output;
    std::string task = output.substr(name + 5, output.find('\n', name) - name - 5);
    std::string bt = Section(output, "BEGIN-BT");
    EXPECT_NE(bt.find("#0  " + task + " ("), std::string::npos) << output;
    EXPECT_EQ(output.find("not available"), std::string::npos) << output;
}

// The target runs a rebuild whose RAM objects lie 256 bytes higher than the
// ELF corvane-host was given says: warned of at attach, on standard error,
// the dashboard and GDB's console; a load of the ELF makes it hold the
// program again.
TEST(GdbThroughServerSessions, AnotherBuildOnTheTargetIsWarnedOfUntilTheProgramIsLoaded) {
    SKIP_WITHOUT_TOOLS();
    Emulator board(Variant("ram_moved"));
    ServingHost server({"--elf", kFirmwareElf, "--gdb", board.Address(), "--view", "Tasks", "--one-session"});
    ASSERT_FALSE(server.Address().empty()) << server.Host().Err();
    const std::string warning =
        "corvane-host: the target holds other bytes than '" + kFirmwareElf + "' in its read-only sections";
    EXPECT_NE(server.Host().AwaitErrorLine(warning, kLineLimitMs), "") << server.Host().Err();
    std::string output = RunGdb(server.Address(),
                                "echo BEGIN-STALE\\n\n" + RunThenInterrupt(0.2) +
                                    "load\necho BEGIN-LOADED\\n\n" + RunThenInterrupt(0.2) + "detach\n",
                                kFirmwareElf);
    EXPECT_NE(Section(output, "BEGIN-STALE").find(warning), std::string::npos) << output;
    EXPECT_EQ(Section(output, "BEGIN-LOADED").find(warning), std::string::npos) << output;
    EXPECT_EQ(server.Host().Finish(kLineLimitMs), 0) << server.Host().Err();
    EXPECT_NE(server.Host().Out().find(warning.substr(sizeof "corvane-host: " - 1)), std::string::npos)
        << "on the dashboard\n"
        << server.Host().Out();
    EXPECT_NE(server.Host().Out().find("the target holds the program's read-only bytes again"),
              std::string::npos)
        << server.Host().Out();
}

// corvane-host started before QEMU (as an IDE may start them) waits for its
// GDB server and serves once it is up.
TEST(GdbThroughServerSessions, CorvaneHostStartedBeforeQemuConnectsOnceItIsUp) {
    SKIP_WITHOUT_TOOLS();
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ChildProcess host({CORVANE_HOST_PATH, "--elf", kFirmwareElf, "--gdb", "127.0.0.1:" + std::to_string(port),
                       "--serve-gdb", "0", "--view", "Tasks", "--one-session"});
    ASSERT_NE(host.AwaitErrorLine("refuses connections", kLineLimitMs), "") << host.Err();
    Emulator board(kFirmwareElf, Emulator::Start::kHalted, {}, port);
    std::string line = host.AwaitErrorLine("waiting for GDB on ", kLineLimitMs);
    ASSERT_NE(line, "") << host.Err();
    std::string address = line.substr(line.find("on ") + 3);
    address = address.substr(0, address.find(' '));
    std::string output = RunGdb(address, "info threads\ndetach\n", kFirmwareElf);
    EXPECT_NE(output.find("Thread 65536"), std::string::npos) << output;
    EXPECT_EQ(host.Finish(kLineLimitMs), 0) << host.Err();
}

} // namespace
