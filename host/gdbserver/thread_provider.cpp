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
        Pick();
    }
    return threads_;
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
    }
    context_ = found->second.get();
}

void ThreadProvider::Select(uint32_t id) {
    Threads();
    selected_ = id;
    Pick();
}

void ThreadProvider::SelectRunning() {
    Select(Threads().Current());
}

RegisterContext& ThreadProvider::Selected() {
    Threads();
    return *context_;
}

std::string ThreadProvider::StopReply(const std::string& reply) {
    return Known() ? NameStopThread(reply, threads_.Current()) : reply;
}

std::string ThreadProvider::Resume(const std::string& request) {
    return Known() ? ResumeForTarget(request) : request;
}
