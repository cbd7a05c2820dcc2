#include "open_views.h"

HostPane* OpenViews::Open(const std::string& label) {
    for (const auto& pane : session_.Panes()) {
        if (pane->label == label) {
            return pane.get();
        }
    }
    HostPane* pane = session_.Open(label);
    if (pane != nullptr) {
        filledAt_[pane] = generation_;
    }
    return pane;
}

PaneSnapshot OpenViews::Fresh(HostPane& pane) {
    auto filled = filledAt_.find(&pane);
    if (filled == filledAt_.end() || filled->second != generation_) {
        session_.TargetStop(pane);
        filledAt_[&pane] = generation_;
    }
    return session_.Snapshot(pane);
}
