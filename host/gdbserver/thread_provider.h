// The debugger's threads, the one it selected for register packets and the
// one it named for resumes. The thread table is read off the Tasks pane once
// per state of the target (a stop, or a write to its memory or registers,
// makes it stale), and only when something needs it (the thread list,
// another thread's registers, the dashboard): a stop names and selects the
// running thread from the kernel's running-task field alone, so that a stop
// the debugger passes straight on costs no refresh. When the debugger selects
// a thread ('Hg', or a stop selecting the running one) its register context
// is picked once for that state of the target: the processor's for the
// running thread, a task's saved context for any other, and every register
// packet goes through that context until the next selection or change. Once
// a second task's registers are asked for at one state of the target (a
// thread list shown with its frames, a backtrace of every thread), the saved
// contexts of all tasks are read ahead, in as few requests as they take.
#pragma once

#include "gdbserver/open_views.h"
#include "gdbserver/register_context.h"
#include "threads/thread_table.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ThreadProvider {
public:
    // The register context of a task that is not running.
    using TaskContext = std::function<std::unique_ptr<RegisterContext>(const TaskThread& task)>;

    // Reads the saved contexts that begin at `contexts` ahead of their
    // readers (into the live target's stop cache).
    using ReadAhead = std::function<void(const std::vector<uint32_t>& contexts)>;

    // `tasks` is the Tasks view's pane (null: the plug-in has none, and the
    // processor's own thread is the only one).
    ThreadProvider(OpenViews& views, HostPane* tasks, RegisterContext& processor, TaskContext taskContext,
                   ReadAhead readAhead)
        : views_(views), tasks_(tasks), processor_(processor), taskContext_(std::move(taskContext)),
          readAhead_(std::move(readAhead)) {}

    // The threads of the target as it is now.
    const ThreadTable& Threads();

    // The target stopped with `running` in the kernel's running-task field
    // (0: no task; nothing: the field cannot be read): that thread runs and
    // is selected. Without the field, or one that names no thread the table
    // had, the table is read.
    void Stopped(std::optional<uint32_t> running);
    // The thread the processor runs, without the table where a stop named it.
    uint32_t Running();
    // The debugger selected this thread (the running one, or one that exists).
    void Select(uint32_t id);
    // The selected thread's registers.
    RegisterContext& Selected();
    // The registers of thread `id` (one that exists), as a selection would
    // pick them.
    RegisterContext& ContextOf(uint32_t id);

    // The debugger named the thread its resumes without a thread of their
    // own act on ('Hc'); nothing: whichever runs.
    void SelectResume(std::optional<uint32_t> id) { resumed_ = id; }
    // That thread, the running one unless another that exists was named.
    uint32_t ResumeThread();

    // A stop reply as the debugger gets it: naming the thread that runs.
    std::string StopReply(const std::string& reply);

private:
    RegisterContext& Pick(uint32_t id);
    void ReadContextsAhead();

    OpenViews& views_;
    HostPane* tasks_;
    RegisterContext& processor_;
    TaskContext taskContext_;
    ReadAhead readAhead_;

    ThreadTable threads_;
    unsigned long threadsAt_ = static_cast<unsigned long>(-1); // the generation threads_ is of
    bool known_ = false;                                       // the tasks were the threads once
    uint32_t running_ = ThreadTable::kProcessorThread;
    unsigned long runningAt_ = static_cast<unsigned long>(-1); // the generation running_ is of
    uint32_t selected_ = ThreadTable::kProcessorThread;
    std::optional<uint32_t> resumed_;
    RegisterContext* context_ = &processor_; // the selected thread's
    // The contexts of tasks picked at this generation, by thread id.
    std::map<uint32_t, std::unique_ptr<RegisterContext>> contexts_;
};
