// One plug-in session for a fuzz run: the stand-in host in process with the
// plug-in's own code linked in, started and unloaded with the run.
#pragma once

#include "support/linked_plugin.h"

#include <cstdint>
#include <string>

class FuzzSession {
public:
    FuzzSession(TargetServices& target, const std::string& device, TextForm form = TextForm::kPointer);
    FuzzSession(const FuzzSession&) = delete;
    FuzzSession& operator=(const FuzzSession&) = delete;

    static constexpr unsigned kViews = 8;

    // BootDll code 1 then 3 (again: a re-registration).
    void Handshake();
    // Opens view `index` (modulo the registered views) through its callback.
    void Open(unsigned index);
    void OpenAll();
    // Closes the index-th open pane with code 1 or 5.
    void Close(unsigned index, bool alsoCode5);
    void TargetStop();
    // Sends a pane callback (511, or 3000 with the event code and an item)
    // to the pane the index names, open or already closed.
    void PaneCallback(unsigned index, bool subscribe, uint32_t eventCode, uint32_t itemPick);

    HostSession& Session() { return session_; }

private:
    LinkedPlugin plugin_;
    HostSession& session_;
    std::vector<uint32_t> paneHandles_; // every pane ever opened, also closed ones
};
