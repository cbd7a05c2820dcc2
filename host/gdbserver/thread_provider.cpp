#include "thread_provider.h"

#include "packet_translation.h"

const ThreadTable& ThreadProvider::Threads() {
    if (threadsAt_ != views_.Generation()) {
        threads_ = tasks_ == nullptr ? ThreadTable() : ThreadTable::FromTasksPane(views_.Fresh(*tasks_));
        threadsAt_ = views_.Generation();
        contexts_.clear();
        if (!threads_.Exists(selected_)) {
            selected_ = threads_.Current();
        }
        context_ = &Pick(selected_);
    }
    return threads_;
}

RegisterContext& ThreadProvider::Pick(uint32_t id) {
    const TaskThread* task = threads_.Find(id);
    if (task == nullptr || task->running) {
        return processor_;
    }
    auto found = contexts_.find(id);
    if (found == contexts_.end()) {
        found = contexts_.emplace(id, taskContext_(*task)).first;
    }
    return *found->second;
}

void ThreadProvider::Select(uint32_t id) {
    Threads();
    selected_ = id;
    context_ = &Pick(id);
}

void ThreadProvider::SelectRunning() {
    Select(Threads().Current());
}

RegisterContext& ThreadProvider::Selected() {
    Threads();
    return *context_;
}

RegisterContext& ThreadProvider::ContextOf(uint32_t id) {
    Threads();
    return Pick(id);
}

uint32_t ThreadProvider::ResumeThread() {
    const ThreadTable& threads = Threads();
    return resumed_ && threads.Exists(*resumed_) ? *resumed_ : threads.Current();
}

std::string ThreadProvider::StopReply(const std::string& reply) {
    return NameStopThread(reply, Threads().Current());
}
