/*
 * Panes are filled lazily: each fill records the current generation and the reads it had refused,
 * and Fresh refills a pane only when its recorded generation is no longer the current one.
 */
#include "open_views.h"

HostPane* OpenViews::Open(const std::string& label) {
    for (const auto& pane : session_.Panes()) {
        if (pane->label == label) {
            return pane.get();
        }
    }
    // The target's count covers other reads too, so a fill's share is a difference: 3 before and 5
    // after record 2.
    const unsigned refused = target_.RefusedReads();
    HostPane* pane = session_.Open(label);
    if (pane != nullptr) {
        Filled(*pane, refused);
    }
    return pane;
}

PaneSnapshot OpenViews::Fresh(HostPane& pane) {
    auto filled = filled_.find(&pane);
    if (filled == filled_.end() || filled->second.generation != generation_) {
        const unsigned refused = target_.RefusedReads();
        session_.TargetStop(pane);
        Filled(pane, refused);
    }
    return session_.Snapshot(pane);
}

unsigned OpenViews::Refused(const HostPane& pane) const {
    auto filled = filled_.find(&pane);
    return filled == filled_.end() ? 0 : filled->second.refused;
}

void OpenViews::Filled(const HostPane& pane, unsigned refusedBefore) {
    filled_[&pane] = {generation_, target_.RefusedReads() - refusedBefore};
}
