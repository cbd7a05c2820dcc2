/*
 * Runs a plug-in's views on behalf of a host. Start creates the main window and routes its
 * callback messages to registrations_, so it must come before Handshake, during which the plug-in
 * registers its menu provider and views. Open finds a registered view and gives it a pane;
 * TargetStop and Close then call that view's callback with an event code and the address of the
 * pane's object. panes_ owns the panes in opening order, while what they show is held by server_
 * and looked up by that same address.
 */
#include "host_session.h"

#include <algorithm>
#include <cctype>

HostSession::HostSession() = default;

HostSession::~HostSession() {
    // Only the windows are destroyed here, with no close event to the views; CloseAll delivers
    // those.
    for (auto& pane : panes_) {
        DestroyWindow(pane->window);
    }
}

bool HostSession::Start(std::string& error) {
    if (!mainWindow_.Create(error)) {
        return false;
    }
    // The handler keeps `this`, so the session must stay at its address while the window can call
    // it.
    mainWindow_.SetCallbackHandler([this](uint32_t wParam, uint32_t lParam) {
        registrations_.Receive(wParam, lParam);
        return static_cast<LRESULT>(0);
    });
    server_.Install(mainWindow_);
    return true;
}

bool HostSession::Begin(BootDllFn bootDll, TargetServices* target, const std::string& device,
                        SessionStart& start, std::string& error) {
    if (!Start(error)) {
        return false;
    }
    // Device name and target are set first, so they are in place when the plug-in runs its
    // handshake. The menu comes last because its provider is registered during that handshake.
    SetDeviceName(device);
    SetTarget(target);
    start.handshake = Handshake(bootDll);
    start.menu = RequestMenu();
    return true;
}

void HostSession::SetLogging(bool on) {
    records_.SetLogging(on);
    server_.SetLogging(on);
    mainWindow_.SetLogging(on);
}

HandshakeResult HostSession::Handshake(BootDllFn bootDll) {
    // Code 3 registers everything anew; earlier registrations are gone.
    registrations_.Clear();
    return PerformHandshake(bootDll, records_, mainWindow_);
}

std::vector<MenuItem> HostSession::RequestMenu() {
    MenuProviderFn provider = registrations_.Provider();
    if (provider == nullptr) {
        return {};
    }
    return ReadMenu(provider(0));
}

namespace {
// Sizes are compared first because std::equal reads `b` for as long as `a` lasts. The casts keep
// negative char values away from tolower, which does not accept them.
bool SameLetters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}
} // namespace

// The first pass over all views accepts exact names only, so a later exact match beats an earlier
// one that differs in case. For a view "&Tasks", "Tasks" matches in the first pass and "tasks" in
// the second.
const RegisteredView* HostSession::FindView(const std::string& label) const {
    for (bool exact : {true, false}) {
        for (const RegisteredView& view : registrations_.Views()) {
            for (const std::string& name : {view.label, WithoutAccessKey(view.label)}) {
                if (exact ? name == label : SameLetters(name, label)) {
                    return &view;
                }
            }
        }
    }
    return nullptr;
}

bool HostSession::ChooseViews(const std::vector<std::string>& wanted, std::vector<std::string>& labels,
                              std::string& error) const {
    for (const std::string& label : wanted) {
        const RegisteredView* view = FindView(label);
        if (view == nullptr) {
            error = "no view '" + label + "' in the plug-in's menu (it has: " + ViewNames() + ")";
            return false;
        }
        // Compares registered labels, not the words asked for, so "Tasks" and "tasks" add one
        // entry when both find the same view.
        if (std::find(labels.begin(), labels.end(), view->label) == labels.end()) {
            labels.push_back(view->label);
        }
    }
    if (wanted.empty()) {
        for (const RegisteredView& view : registrations_.Views()) {
            labels.push_back(view.label);
        }
    }
    return true;
}

std::string HostSession::ViewNames() const {
    std::string names;
    for (const RegisteredView& view : registrations_.Views()) {
        names += (names.empty() ? "" : ", ") + WithoutAccessKey(view.label);
    }
    return names;
}

HostPane* HostSession::Open(const std::string& label) {
    const RegisteredView* view = FindView(label);
    if (view == nullptr) {
        return nullptr;
    }
    auto pane = std::make_unique<HostPane>(HostPane{view->label, view->callback, nullptr, WindowObject()});
    pane->window = CreateHostWindow(view->label.c_str());
    pane->object.SetHandle(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pane->window)));
    HostPane* opened = pane.get();
    // The pane is listed before its view hears of the opening. `opened` stays valid when panes_
    // grows, since the vector moves the owning pointers and not the panes.
    panes_.push_back(std::move(pane));
    opened->callback(view_event::kOpen, opened->object.Address());
    return opened;
}

void HostSession::TargetStop() {
    for (auto& pane : panes_) {
        TargetStop(*pane);
    }
}

void HostSession::TargetStop(HostPane& pane) {
    pane.callback(view_event::kTargetStop, pane.object.Address());
}

bool HostSession::CheckTarget(std::string& error) const {
    const TargetServices* target = records_.Target();
    // An empty failure text means success, so `error` is overwritten either way; without a target
    // the check passes.
    error = target == nullptr ? std::string() : target->Failure();
    return error.empty();
}

void HostSession::Close(HostPane* pane, uint32_t code) {
    // The pointer is searched for before it is used, so null or a pane already closed is ignored.
    // The view gets its event while window and object still exist; the erase then frees the pane
    // and leaves the caller's pointer dangling.
    auto it = std::find_if(panes_.begin(), panes_.end(), [pane](const auto& p) { return p.get() == pane; });
    if (it == panes_.end()) {
        return;
    }
    pane->callback(code, pane->object.Address());
    DestroyWindow(pane->window);
    panes_.erase(it);
}

void HostSession::CloseAll() {
    // Close erases from panes_, so the front is taken afresh each time instead of iterating.
    while (!panes_.empty()) {
        Close(panes_.front().get());
    }
}

PaneSnapshot HostSession::Snapshot(HostPane& pane) const {
    return SnapshotPane(server_, pane.Address());
}

std::string HostSession::Render(HostPane& pane) const {
    return RenderPaneText(Snapshot(pane), WithoutAccessKey(pane.label));
}

std::string HostSession::RenderAll() const {
    std::string out;
    for (const auto& pane : panes_) {
        if (!out.empty()) {
            out += '\n';
        }
        out += Render(*pane);
    }
    return out;
}
