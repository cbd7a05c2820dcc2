// A host debugger session with the plug-in: the handshake, the registrations,
// the menu, and the views opened from it on panes of the host's making, told
// of every target stop and closed again. The session's pane server answers the
// plug-in's pane commands on the main window; the target installed with
// SetTarget answers its host services.
//
// Typical use:
//   HostSession session;
//   session.Start(error);                     // main window + pane server
//   session.SetTarget(&target.Services());    // before or after the handshake
//   session.Handshake(library.BootDll());
//   HostPane* tasks = session.Open("Tasks");  // with or without the '&'
//   session.TargetStop();                     // after changing the target
//   std::string text = session.Render(*tasks);
//   session.CloseAll();
#pragma once

#include "handshake.h"
#include "host_records.h"
#include "main_window.h"
#include "panes/pane_render.h"
#include "panes/pane_server.h"
#include "plugin_loader.h"
#include "plugin_menu.h"

#include <memory>
#include <string>
#include <vector>

namespace view_event {
constexpr uint32_t kClose = 1;
constexpr uint32_t kQuery = 2;
constexpr uint32_t kOpen = 4;
constexpr uint32_t kCloseAlso = 5;
constexpr uint32_t kTargetStop = 6;
} // namespace view_event

// A pane of the host: a pane object whose byte 32 holds its real window's handle.
struct HostPane {
    std::string label;
    ViewCallbackFn callback;
    HWND window;
    WindowObject object;

    uint32_t Address() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object.Address())); }
};

// What the plug-in answered when a session began.
struct SessionStart {
    HandshakeResult handshake;
    std::vector<MenuItem> menu;
};

class HostSession {
public:
    HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;
    ~HostSession();

    // Creates the main window and installs the pane server on it; false with a
    // reason when that fails.
    bool Start(std::string& error);
    // The target that answers the plug-in's host services (null: none, every
    // service answers 0 or null). Not owned; it must outlive the session's use.
    void SetTarget(TargetServices* target) { records_.SetTarget(target); }
    // The device name the context record carries (e.g. "STM32F103 (Cortex-M3)").
    void SetDeviceName(const std::string& name) { records_.SetDeviceName(name); }
    // BootDll code 1 then 3 (registrations arrive during code 3 and replace
    // those of an earlier handshake).
    HandshakeResult Handshake(BootDllFn bootDll);
    // A session as corvane-host begins one: Start, the target and the device
    // name, the handshake and the menu asked for; false with a reason when
    // the host cannot start.
    bool Begin(BootDllFn bootDll, TargetServices* target, const std::string& device, SessionStart& start,
               std::string& error);

    // Stops (false) or resumes the logs of the session: the host calls, the
    // pane commands and the messages the main window received. Whatever
    // runs for long without reading them turns them off, or it grows with
    // every command.
    void SetLogging(bool on);

    HostRecords& Records() { return records_; }
    PaneServer& Server() { return server_; }
    MainWindow& Window() { return mainWindow_; }
    PluginRegistrations& Registrations() { return registrations_; }

    // Asks the provider for the menu tree (argument 0); empty without a provider.
    std::vector<MenuItem> RequestMenu();
    // The registered view whose label matches, with or without the access key;
    // an exact match first, else one without regard to letter case.
    const RegisteredView* FindView(const std::string& label) const;
    // The registered labels of the views asked for (every one once, in the
    // order asked; all the plug-in registered when none is). False with a
    // one-line reason when a label matches no view.
    bool ChooseViews(const std::vector<std::string>& wanted, std::vector<std::string>& labels,
                     std::string& error) const;
    // The views' names without access keys, as a list ("Tasks, Semaphore, ...").
    std::string ViewNames() const;

    // Opens the view on a new pane (code 4); null when no such view is registered.
    HostPane* Open(const std::string& label);
    // Delivers a target stop (code 6) to every open pane's view, in opening order.
    void TargetStop();
    // Delivers a target stop to one pane's view.
    void TargetStop(HostPane& pane);
    // After deliveries: false with the target's reason when its services
    // broke down while the plug-in used them (what the plug-in showed then is
    // not the target's).
    bool CheckTarget(std::string& error) const;
    // Closes a pane's view (code 1 or 5) and destroys the pane.
    void Close(HostPane* pane, uint32_t code = view_event::kClose);
    void CloseAll();

    std::vector<std::unique_ptr<HostPane>>& Panes() { return panes_; }

    // What a pane shows now: its table as the pane server holds it.
    PaneSnapshot Snapshot(HostPane& pane) const;
    // The pane as text, titled with its label without the access key.
    std::string Render(HostPane& pane) const;
    // Every open pane as text, in opening order, separated by blank lines.
    std::string RenderAll() const;

private:
    MainWindow mainWindow_;
    HostRecords records_;
    PaneServer server_;
    PluginRegistrations registrations_;
    std::vector<std::unique_ptr<HostPane>> panes_;
};
