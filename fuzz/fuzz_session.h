// One plug-in session for a fuzz run: the stand-in host in process with the
// plug-in's own code linked in. The application object starts and ends with
// the session, as it does with a load and an unload of the library, so that
// runs do not leak state into each other.
#pragma once

#include "host_session.h"

#include <cstdint>
#include <string>

class FuzzSession {
public:
    FuzzSession(TargetServices& target, const std::string& device);
    FuzzSession(const FuzzSession&) = delete;
    FuzzSession& operator=(const FuzzSession&) = delete;
    // Closes what is still open and runs the unload.
    ~FuzzSession();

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

private:
    HostSession session_;
    std::vector<uint32_t> paneHandles_; // every pane ever opened, also closed ones
    bool started_ = false;
};
