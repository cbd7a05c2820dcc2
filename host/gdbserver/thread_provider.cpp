#include "thread_provider.h"

#include "packet_translation.h"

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
        if (!threads_.Exists(selected_)) {
            selected_ = threads_.Current();
        }
        Pick();
    }
    return threads_;
}

bool ThreadProvider::Known() {
    return known_ || Threads().Known();
}

void ThreadProvider::Stopped(std::optional<uint32_t> running) {
    const uint32_t id = running && *running == 0 ? ThreadTable::kProcessorThread : running.value_or(0);
    const bool named = known_ && running && (id == ThreadTable::kProcessorThread || threads_.Exists(id));
    if (!named) {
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

void ThreadProvider::Pick() {
    if (!threads_.Known() || selected_ == threads_.Current()) {
        context_ = &processor_;
        return;
    }
    auto found = contexts_.find(selected_);
    if (found == contexts_.end()) {
        const TaskThread* task = threads_.Find(selected_);
        found =
            contexts_.emplace(selected_, taskContext_(task == nullptr ? std::nullopt : task->context)).first;
        if (contexts_.size() == kTasksBeforeReadAhead) {
            ReadContextsAhead();
        }
    }
    context_ = found->second.get();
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
    Pick();
}

RegisterContext& ThreadProvider::Selected() {
    if (threadsAt_ != views_.Generation() && !(selected_ == Running() && context_ == &processor_)) {
        Threads();
    }
    return *context_;
}

std::string ThreadProvider::StopReply(const std::string& reply) {
    return Known() ? NameStopThread(reply, Running()) : reply;
}

std::string ThreadProvider::Resume(const std::string& request) {
    return Known() ? ResumeForTarget(request) : request;
}
