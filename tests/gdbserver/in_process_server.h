// corvane-host's GDB server in one process, without a toolchain, an emulator
// or a socket: the plug-in's own code linked in, a live target attached to an
// in-process board, and a debugger the caller scripts, the server driven a
// step at a time. The board's memory holds a small kernel laid out in the
// live target's own simulated memory, which a live target never reads itself
// (its reads go to the board) and which the board serves as its RAM and
// flash; the live target keeps the kernel's symbols and types, as an ELF
// file would give them, and takes the RAM and the flash (read-only) for the
// program's sections.
//
// The kernel: task 1 "main_task" ready and task 3 "uart_task" waiting on
// semaphore 5, both with a saved context; task 2 "sampler_task" running;
// task 4 "blink_task" dormant. With a stack fill, the stacks hold it below
// their saved contexts.
#pragma once

#include "gdbserver/gdb_server.h"
#include "gdbserver/live_side.h"
#include "in_process_board.h"
#include "in_process_debugger.h"
#include "simulated/kernel_image.h"
#include "support/linked_plugin.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a FILE* written to holds.
class MemoryFile {
public:
    MemoryFile() : file_(open_memstream(&data_, &size_)) {}
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    FILE* File() { return file_; }
    std::string Text();

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};

class InProcessServer {
public:
    struct Options {
        InProcessBoard::Options board;
        std::vector<std::string> views = {"Tasks"}; // the dashboard's (empty: all the plug-in's)
        bool stats = false;
        std::optional<uint8_t> stackFill; // the kernel fills its stacks with this byte
        bool threadOverflows = false;     // threads' details say STACK OVERFLOW
        bool (*interrupted)() = nullptr;
        bool oneSession = false;
        bool runs = true;                           // false: the target stays at its stop, as a dump does
        std::optional<ContextLayout> contextLayout; // the tasks' (none: the target's features say)
    };
    static constexpr char kProgramFile[] = "the kernel image"; // as the live target names its file
    static constexpr uint32_t kReady = 1;
    static constexpr uint32_t kRunning = 2;
    static constexpr uint32_t kWaiting = 3;
    static constexpr uint32_t kDormant = 4;
    static constexpr uint32_t kSemaphore = 5;
    // ServeNext calls an exchange may take.
    static constexpr unsigned kMaxSteps = 64;

    explicit InProcessServer(const Options& options);
    InProcessServer() : InProcessServer(Options{}) {}
    ~InProcessServer();
    InProcessServer(const InProcessServer&) = delete;
    InProcessServer& operator=(const InProcessServer&) = delete;

    // Why the server could not be set up (empty: it was).
    const std::string& Failure() const { return failure_; }

    // Sends a request and serves until the debugger has the reply to it
    // (nothing when the session ended without one); console output that
    // came before it is decoded into `console`.
    std::optional<std::string> Ask(const std::string& payload, std::string* console = nullptr);
    // Serves until the debugger has a packet other than console output.
    std::optional<std::string> AwaitReply(std::string* console = nullptr);
    // One ServeNext; false once the session has ended.
    bool Step();
    // Serves until the session ends; its result.
    ServeResult RunOut();
    // The debugger goes away; the session's result.
    ServeResult Finish();
    // After a session ended: a new debugger comes (Debugger() is that one).
    void NextDebugger();
    // One slice of the wait between sessions; false once the server has to end.
    bool Idle();

    // Task `id` has this saved context (16 words, as saved from ctx); its address.
    uint32_t SaveContext(uint32_t id, const std::vector<uint32_t>& words);
    // Where task `id`'s saved context begins.
    uint32_t ContextOf(uint32_t id) const;
    // The kernel switches to task `id`; the task that ran is ready, its context saved.
    void SwitchTo(uint32_t id);

    KernelImage& Image() { return image_; }
    // The live target's program file: the memory the kernel is laid out in.
    TargetMemory& ProgramFile() { return target_.Memory(); }
    // The plug-in's session, whose panes the server keeps.
    HostSession& Plugin() { return plugin_.Session(); }
    InProcessBoard& Board() { return *board_; }
    InProcessDebugger& Debugger() { return *debugger_; }
    InProcessNewcomers& Newcomers() { return newcomers_; }
    std::string DashboardText() { return dashboardOut_.Text(); }
    std::string LogText() { return log_.Text(); }

private:
    std::unique_ptr<InProcessBoard> board_; // outlives the live target, whose connection it serves
    LiveTarget target_;
    ProgramFacts program_; // of a program without a file
    std::unique_ptr<LiveSide> side_;
    KernelImage image_;
    std::unique_ptr<InProcessDebugger> debugger_;
    InProcessNewcomers newcomers_;
    LinkedPlugin plugin_;
    MemoryFile dashboardOut_;
    MemoryFile log_;
    std::unique_ptr<Dashboard> dashboard_;
    std::unique_ptr<GdbServer> server_;
    std::string failure_;
};
