// Debuggers that come while one is attached are turned away: each gets the
// refusal as the reply to its first packet (if it sends one within a second),
// its connection is closed, and the log says so.
#pragma once

#include "gdb_listener.h"

#include <cstdio>

class ClientRefusal {
public:
    explicit ClientRefusal(FILE* log) : log_(log) {}

    // Where newcomers arrive while the session is served.
    void Watch(DebuggerSource& newcomers) { newcomers_ = &newcomers; }
    // Turns away a newcomer that is waiting, if any.
    void RefuseNewcomers();

private:
    FILE* log_;
    DebuggerSource* newcomers_ = nullptr;
};
