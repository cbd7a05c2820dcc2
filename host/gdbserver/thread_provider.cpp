/*
 * Keeps the thread table, the running thread and the picked register contexts, each valid for one
 * generation of views_. Threads() rebuilds them when the generation has moved, while Stopped,
 * Running and Select get by without the table where the running thread is enough. context_ points
 * either to processor_ or into contexts_, so whoever clears contexts_ must set context_ again
 * before it is used.
 */
#include "gdbserver/thread_provider.h"

#include "gdbserver/packet_translation.h"

namespace {
// The tasks whose registers are asked for at one state of the target before
// the others' saved contexts are read ahead: one alone (a thread selected to
// look at) costs no more than its own.
constexpr size_t kTasksBeforeReadAhead = 2;
} // namespace

const ThreadTable& ThreadProvider::Threads() {
    if (threadsAt_ != views_.Generation()) {
        threads_ = tasks_ == nullptr ? ThreadTable() : ThreadTable::FromTasksPane(views_.Fresh(*tasks_));
        threadsAt_ = views_.Generation();
        known_ = known_ || threads_.Known();
        running_ = threads_.Current();
        runningAt_ = threadsAt_;
        contexts_.clear();
        // A selected task that is gone gives way to the current thread.
        if (!threads_.Exists(selected_)) {
            selected_ = threads_.Current();
        }
        context_ = &Pick(selected_);
    }
    return threads_;
}

void ThreadProvider::Stopped(std::optional<uint32_t> running) {
    const uint32_t id = running && *running == 0 ? ThreadTable::kProcessorThread : running.value_or(0);
    // threads_ may be of an earlier stop here; it only has to show that the id names a task.
    const bool named = known_ && running && (id == ThreadTable::kProcessorThread || threads_.Exists(id));
    if (!named) {
        // Reading the table first brings running_ up to date, so Select finds this id running and
        // takes the processor's context.
        Select(Threads().Current());
        return;
    }
    running_ = id;
    runningAt_ = views_.Generation();
    contexts_.clear();
    selected_ = id;
    context_ = &processor_;
}

uint32_t ThreadProvider::Running() {
    return runningAt_ == views_.Generation() ? running_ : Threads().Current();
}

RegisterContext& ThreadProvider::Pick(uint32_t id) {
    const TaskThread* task = threads_.Find(id);
    if (task == nullptr || task->running) {
        return processor_;
    }
    auto found = contexts_.find(id);
    if (found == contexts_.end()) {
        found = contexts_.emplace(id, taskContext_(*task)).first;
        // Equality makes this happen once per generation: the second context triggers it, the
        // third does not, and clearing contexts_ arms it again.
        if (contexts_.size() == kTasksBeforeReadAhead) {
            ReadContextsAhead();
        }
    }
    return *found->second;
}

void ThreadProvider::ReadContextsAhead() {
    std::vector<uint32_t> contexts;
    for (uint32_t id : threads_.Ids()) {
        const TaskThread* task = threads_.Find(id);
        if (task != nullptr && task->context) {
            contexts.push_back(*task->context);
        }
    }
    readAhead_(contexts);
}

void ThreadProvider::Select(uint32_t id) {
    // The running thread's registers are the processor's: no table needed.
    if (id == Running()) {
        selected_ = id;
        context_ = &processor_;
        return;
    }
    Threads();
    selected_ = id;
    context_ = &Pick(id);
}

RegisterContext& ThreadProvider::Selected() {
    // A stale table does no harm while the selected thread is the running one. For another thread,
    // Threads() picks its context anew.
    if (threadsAt_ != views_.Generation() && !(selected_ == Running() && context_ == &processor_)) {
        Threads();
    }
    return *context_;
}

RegisterContext& ThreadProvider::ContextOf(uint32_t id) {
    if (id == Running()) {
        return processor_;
    }
    Threads();
    return Pick(id);
}

uint32_t ThreadProvider::ResumeThread() {
    const uint32_t running = Running();
    // A named thread that no longer exists is passed over but not forgotten. Comparing with the
    // running thread first can spare reading the table.
    return resumed_ && *resumed_ != running && Threads().Exists(*resumed_) ? *resumed_ : running;
}

std::string ThreadProvider::StopReply(const std::string& reply) {
    return NameStopThread(reply, Running());
}
