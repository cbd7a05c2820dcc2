/*
 * Builds a GDB server with its board, plug-in, dashboard and debugger in one process, for a test
 * to drive a step at a time. The constructor lays the kernel out in the live target's memory, puts
 * a board over that memory, opens the target through the board, starts the plug-in on it and makes
 * the server last. A step that fails leaves its reason in failure_ and server_ null, which Step,
 * Idle and RunOut check for. Ask queues a request at the debugger, and AwaitReply then steps the
 * server until a packet other than console output is there.
 */
#include "in_process_server.h"

#include "insight/view_choice.h"
#include "scripted_client.h"

#include <cstdlib>

namespace {

constexpr char kDevice[] = "LM3S6965 (ARM Cortex-M3)";
constexpr unsigned kDashboardWidth = 120;
constexpr uint32_t kStackSize = 0x400;
constexpr uint32_t kSavedStackUse = 0x100; // how far below its stack top a task's context lies
constexpr uint32_t kWordBytes = 4;

LiveTargetOptions TargetOptions() {
    LiveTargetOptions options;
    options.haltOnExit = true; // as corvane-host's server: the debugger decides
    return options;
}

TaskSpec Task(const char* name, TaskState state) {
    TaskSpec task;
    task.name = name;
    task.priority = 4;
    task.stackSize = kStackSize;
    task.state = state;
    // A running or dormant task has no saved context, so nothing of its stack counts as used; in
    // the other states the context begins 0x100 bytes below the stack top.
    task.stackUsed = state == TaskState::kRunning || state == TaskState::kDormant ? 0 : kSavedStackUse;
    return task;
}

// The live target of a server that may not run it.
class StoppedSide : public LiveSide {
public:
    using LiveSide::LiveSide;
    bool Runs() const override { return false; }
};

KernelImageConfig ImageConfig(const InProcessServer::Options& options) {
    KernelImageConfig config;
    config.stackFill = options.stackFill;
    return config;
}

} // namespace

MemoryFile::~MemoryFile() {
    // The stream has to be closed first: until then it may still write to the buffer or move it.
    // Closing leaves the buffer to the caller, who frees it.
    std::fclose(file_);
    std::free(data_);
}

std::string MemoryFile::Text() {
    // data_ and size_ are up to date only after a flush or a close, so a read without the flush
    // could miss the latest output.
    std::fflush(file_);
    return std::string(data_, size_);
}

InProcessServer::InProcessServer(const Options& options)
    : target_(TargetOptions()), image_(target_, ImageConfig(options)),
      debugger_(std::make_unique<InProcessDebugger>()) {
    // The ids kReady to kSemaphore rest on the order of these calls: the tasks are 1 to 4 and the
    // semaphore is 5. Another object has to go after them.
    image_.AddTask(Task("main_task", TaskState::kReady));
    image_.AddTask(Task("sampler_task", TaskState::kRunning));
    image_.AddTask(Task("uart_task", TaskState::kReady));
    image_.AddTask(Task("blink_task", TaskState::kDormant));
    image_.AddSemaphore(0, 0, 1);
    // The task is added as ready and made to wait only now that its semaphore exists. Starting
    // from its present spec keeps the rest, the depth of its saved context included.
    TaskSpec waiting = image_.Task(kWaiting);
    waiting.state = TaskState::kWaiting;
    waiting.wait = TaskWait::kObject;
    waiting.waitObject = kSemaphore;
    image_.UpdateTask(kWaiting, waiting);

    // As an ELF file would declare them: the kernel's RAM, and its flash read-only.
    target_.DeclareProgram({{kernel_image::kRamBase, kernel_image::kRamSize, true},
                            {kernel_image::kRomBase, kernel_image::kRomSize, false}},
                           kProgramFile);
    board_ = std::make_unique<InProcessBoard>(target_.Memory(), options.board);
    if (!target_.Open(board_->Connect(), failure_)) {
        return;
    }
    if (!plugin_.Start(target_, kDevice)) {
        failure_ = "the plug-in did not start";
        return;
    }
    // The menu is not asked for: the server opens views by their registered
    // labels, and with the plug-in linked in, the host's own type of the menu
    // provider (a word, as the host's records have it) is one that clang's
    // function sanitizer refuses to call the plug-in's through.
    HostSession& session = plugin_.Session();
    ViewChoice views;
    if (!ChooseViews(session, options.views, views, failure_)) {
        return;
    }
    Terminal dashboardTerminal; // a file, not a terminal
    dashboardTerminal.columns = kDashboardWidth;
    dashboard_ = std::make_unique<Dashboard>(dashboardOut_.File(), dashboardTerminal);
    ServerSettings settings;
    settings.stats = options.stats;
    settings.log = log_.File();
    settings.interrupted = options.interrupted;
    settings.oneSession = options.oneSession;
    settings.hostViews.stackFill = options.stackFill;
    settings.threadOverflows = options.threadOverflows;
    settings.contextLayout = options.contextLayout;
    // Both arms stand on the same target and program and differ in what Runs() answers; the
    // StoppedSide pointer converts to the base's.
    side_ = options.runs ? std::make_unique<LiveSide>(target_, program_)
                         : std::make_unique<StoppedSide>(target_, program_);
    server_ = std::make_unique<GdbServer>(session, *side_, target_.Counter(), *dashboard_, ShownNames(views),
                                          settings);
    server_->ShowAttached();
    server_->Begin(debugger_->Connect(), newcomers_);
}

// For use after a session ended, because a stream must not outlive the debugger it came from.
// Packets and acknowledgements not yet looked at go with the old debugger. It needs a setup that
// succeeded, as server_ is used unchecked.
void InProcessServer::NextDebugger() {
    debugger_ = std::make_unique<InProcessDebugger>();
    server_->Begin(debugger_->Connect(), newcomers_);
}

bool InProcessServer::Idle() {
    ServeResult end;
    return server_ != nullptr && server_->Idle(end);
}

InProcessServer::~InProcessServer() {
    // The server goes before the panes it keeps are closed. Members are destroyed only after this
    // body, so without the reset CloseAll would run under a live server.
    server_.reset();
    plugin_.Session().CloseAll();
}

bool InProcessServer::Step() {
    // Without a server this reads as an ended session, so the loops over Step stop at once after a
    // failed setup.
    return server_ != nullptr && server_->ServeNext();
}

// Each round takes the packets already there before it serves once more. The limit of kMaxSteps
// keeps a session that brings no reply from holding the test for ever.
std::optional<std::string> InProcessServer::AwaitReply(std::string* console) {
    for (unsigned step = 0; step < kMaxSteps; ++step) {
        while (std::optional<std::string> packet = debugger_->TakeFirst()) {
            // Console output is an 'O' and hex digits, so "O48690a" is the text "Hi" and a
            // newline. "OK" also begins with 'O' but is a reply, and so is an empty packet, which
            // is too short to be output.
            if (packet->size() < 2 || (*packet)[0] != 'O' || *packet == "OK") {
                return packet;
            }
            if (console != nullptr) {
                *console += FromHex(packet->substr(1));
            }
        }
        // The step that ends the session may have sent a packet too, so the wait is given up only
        // when none is left; otherwise the next round takes it.
        if (!Step() && !debugger_->HasPacket()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> InProcessServer::Ask(const std::string& payload, std::string* console) {
    debugger_->Send(payload);
    return AwaitReply(console);
}

ServeResult InProcessServer::RunOut() {
    // There is no step limit here: a session that no one closes ends once the debugger's stream
    // has had kPatience empty reads and reads as closed.
    while (Step()) {
    }
    return server_ == nullptr ? ServeResult{} : server_->Finish();
}

ServeResult InProcessServer::Finish() {
    debugger_->Close();
    return RunOut();
}

uint32_t InProcessServer::ContextOf(uint32_t id) const {
    const TaskSpec& task = image_.Task(id);
    // For a ready task this is stackBase + 0x400 - 0x100, or stackBase + 0x300. For a running or
    // dormant one it is the stack top, where no context lies.
    return task.stackBase + task.stackSize - task.stackUsed;
}

// Writes the words upwards from the context's address, 16 of them filling 64 of the 0x100 bytes in
// use. The task's state is left alone, so it has to be one with a saved context: with stackUsed 0
// the words would land above its stack.
uint32_t InProcessServer::SaveContext(uint32_t id, const std::vector<uint32_t>& words) {
    uint32_t ctx = ContextOf(id);
    for (size_t i = 0; i < words.size(); ++i) {
        target_.Memory().WriteU32(ctx + kWordBytes * static_cast<uint32_t>(i), words[i]);
    }
    return ctx;
}

void InProcessServer::SwitchTo(uint32_t id) {
    // The task that runs now is made ready first, so that two are never left running. If it is
    // `id` itself, the code below makes it running again.
    for (uint32_t task = kReady; task <= kDormant; ++task) {
        TaskSpec spec = image_.Task(task);
        if (spec.state == TaskState::kRunning) {
            spec.state = TaskState::kReady;
            spec.stackUsed = kSavedStackUse;
            image_.UpdateTask(task, spec);
        }
    }
    TaskSpec next = image_.Task(id);
    next.state = TaskState::kRunning;
    // A task that was waiting must not keep its wait once it runs, and its context is now in the
    // processor, so none of its stack counts as used.
    next.wait = TaskWait::kNone;
    next.stackUsed = 0;
    image_.UpdateTask(id, next);
}
