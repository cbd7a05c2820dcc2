// The host's pane server: answers the plug-in's "AFX_WM_VIEW_POOL" commands
// (pane, item and subscriber commands), keeps the state of every pane it
// serves, logs every command in order, and calls the plug-in back through the
// pane callback a pane registered (511: add a subscriber key, 3000: an event).
//
// Panes are known by the pane handle the plug-in sends in the block of its
// pane commands (the address of the host's pane object); items by the handles
// this server hands out (fresh, non-zero, unique across panes); subscriber
// keys by the keys this server gave to a pane through callback 511.
#pragma once

#include "panes/pane_model.h"
#include "standin/main_window.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

// A command 3000 that the plug-in's Notify sent to a subscriber key.
struct NotifyCommand {
    uint32_t key = 0;
    uint32_t pane = 0; // the pane the key was given to (0: unknown key)
    int32_t eventCode = 0;
    uint32_t itemHandle = 0;
    HostValue value;
};

class PaneServer {
public:
    typedef std::function<uint32_t(const NotifyCommand&)> NotifyReply;

    PaneServer();
    PaneServer(const PaneServer&) = delete;
    PaneServer& operator=(const PaneServer&) = delete;

    // Makes this server the main window's handler of "AFX_WM_VIEW_POOL".
    void Install(MainWindow& window);
    // Handles one command: code (wParam) and block address (lParam); returns the reply.
    uint32_t Handle(uint32_t code, uint32_t blockAddress);

    // How 3000 commands are answered (default: 1, the subscriber accepts).
    void SetNotifyReply(NotifyReply reply) { notifyReply_ = std::move(reply); }

    // Gives the pane a subscriber key through its registered callback (code 511);
    // key 0 picks a fresh one. Returns the key, or 0 when the pane has no callback.
    uint32_t AddSubscriber(uint32_t pane, uint32_t key = 0);
    // Delivers an event about an item through the pane's callback (code 3000);
    // returns the callback's result (0 when the pane has no callback).
    uint32_t SendEvent(uint32_t pane, uint32_t eventCode, uint32_t itemHandle, const HostValue& value);

    const ServedPane* FindPane(uint32_t handle) const;
    const ServedItem* FindItem(uint32_t handle) const;
    // Every pane the plug-in attached, in the order of their first command.
    std::vector<const ServedPane*> Panes() const;
    // The table a pane shows: the last table item added since the last
    // RemoveAllItems (null when there is none).
    const ServedItem* ShownTable(uint32_t pane) const;

    const std::vector<CommandRecord>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Stops (false) or resumes logging commands; the panes are kept either way.
    void SetLogging(bool on) { logging_ = on; }

private:
    // Each sets `known` when the command's target (pane, item or key) exists.
    uint32_t HandlePane(const CommandRecord& record, bool& known);
    uint32_t HandleItem(const CommandRecord& record, bool& known);
    uint32_t HandleNotify(const CommandRecord& record, bool& known);
    uint32_t NewItem(ServedPane& pane, ItemKind kind);
    uint32_t CallPlugin(const ServedPane& pane, uint32_t code, const void* record);

    ServedPane* Pane(uint32_t handle);
    ServedPane* AddPane(uint32_t handle);
    ServedItem* Item(uint32_t handle);

    std::map<uint32_t, std::unique_ptr<ServedPane>> panes_;
    std::vector<uint32_t> paneOrder_;
    std::map<uint32_t, std::unique_ptr<ServedItem>> items_;
    std::map<uint32_t, uint32_t> subscriberPanes_; // key -> pane
    uint32_t nextItem_;
    uint32_t nextKey_;
    NotifyReply notifyReply_;
    std::vector<CommandRecord> log_;
    bool logging_ = true;
};
