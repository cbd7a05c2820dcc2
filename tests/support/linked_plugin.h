// The plug-in's own code linked into the program, driven by a stand-in host
// session: the application object starts and ends with this object, as it
// does with a load and an unload of the library, so that one test or fuzz
// run leaks no state into the next.
#pragma once

#include "session/host_session.h"

#include <string>

class LinkedPlugin {
public:
    LinkedPlugin();
    LinkedPlugin(const LinkedPlugin&) = delete;
    LinkedPlugin& operator=(const LinkedPlugin&) = delete;
    // Closes what is still open and runs the unload.
    ~LinkedPlugin();

    // Starts the host without its logs (they would grow with every command)
    // on `target` with the device name in `form` and runs the handshake;
    // false when the host could not start or the plug-in refused a record.
    bool Start(TargetServices& target, const std::string& device, TextForm form = TextForm::kPointer);
    // BootDll codes 1 and 3 again, views open or not.
    void Reregister();

    bool Started() const { return started_; }
    HostSession& Session() { return session_; }

private:
    HostSession session_;
    bool started_ = false;
};
