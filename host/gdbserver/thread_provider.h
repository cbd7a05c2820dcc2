// The debugger's threads and the one it selected. The thread table is read
// off the Tasks pane once per state of the target (a stop, or a write to its
// memory or registers, makes it stale); when the debugger selects a thread
// ('Hg', or a stop selecting the running one) its register context is picked
// once for that state of the target: the processor's for the running thread,
// a task's saved context for any other, and every register packet goes
// through that context until the next selection or change.
#pragma once

#include "open_views.h"
#include "register_context.h"
#include "thread_table.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class ThreadProvider {
public:
    // The register context of a task that is not running, from where its
    // saved context begins (none known: nullopt).
    using TaskContext = std::function<std::unique_ptr<RegisterContext>(std::optional<uint32_t> context)>;

    // `tasks` is the Tasks view's pane (null: the plug-in has none, and the
    // target's own thread is the only one).
    ThreadProvider(OpenViews& views, HostPane* tasks, RegisterContext& processor, TaskContext taskContext)
        : views_(views), tasks_(tasks), processor_(processor), taskContext_(std::move(taskContext)) {}

    // The threads of the target as it is now.
    const ThreadTable& Threads();
    // Whether the kernel's tasks are the threads.
    bool Known() { return Threads().Known(); }

    // The debugger selected this thread (one that exists).
    void Select(uint32_t id);
    // A stop selects the thread the processor runs.
    void SelectRunning();
    // The selected thread's registers.
    RegisterContext& Selected();

    // A stop reply as the debugger gets it: naming the running task.
    std::string StopReply(const std::string& reply);
    // A resume as the target gets it: naming no thread.
    std::string Resume(const std::string& request);

private:
    void Pick();

    OpenViews& views_;
    HostPane* tasks_;
    RegisterContext& processor_;
    TaskContext taskContext_;

    ThreadTable threads_;
    unsigned long threadsAt_ = static_cast<unsigned long>(-1); // the generation threads_ is of
    uint32_t selected_ = 0;
    RegisterContext* context_ = &processor_; // the selected thread's
    // The contexts of tasks selected at this generation, by thread id.
    std::map<uint32_t, std::unique_ptr<RegisterContext>> contexts_;
};
