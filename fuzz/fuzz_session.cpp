#include "fuzz_session.h"

FuzzSession::FuzzSession(TargetServices& target, const std::string& device, TextForm form)
    : session_(plugin_.Session()) {
    plugin_.Start(target, device, form);
}

void FuzzSession::Handshake() {
    plugin_.Reregister();
}

void FuzzSession::Open(unsigned index) {
    const std::vector<RegisteredView>& views = session_.Registrations().Views();
    if (views.empty()) {
        return;
    }
    HostPane* pane = session_.Open(views[index % views.size()].label);
    if (pane != nullptr) {
        paneHandles_.push_back(pane->Address());
    }
}

void FuzzSession::OpenAll() {
    for (unsigned i = 0; i < kViews; ++i) {
        Open(i);
    }
}

void FuzzSession::Close(unsigned index, bool alsoCode5) {
    auto& panes = session_.Panes();
    if (!panes.empty()) {
        session_.Close(panes[index % panes.size()].get(),
                       alsoCode5 ? view_event::kCloseAlso : view_event::kClose);
    }
}

void FuzzSession::TargetStop() {
    session_.TargetStop();
}

void FuzzSession::PaneCallback(unsigned index, bool subscribe, uint32_t eventCode, uint32_t itemPick) {
    if (paneHandles_.empty()) {
        return;
    }
    uint32_t pane = paneHandles_[index % paneHandles_.size()];
    PaneServer& server = session_.Server();
    if (subscribe) {
        server.AddSubscriber(pane);
        return;
    }
    uint32_t item = 0;
    if (const ServedPane* served = server.FindPane(pane); served != nullptr && !served->items.empty()) {
        item = served->items[itemPick % served->items.size()];
    }
    server.SendEvent(pane, eventCode, item, HostValue::Text("fuzz"));
}
