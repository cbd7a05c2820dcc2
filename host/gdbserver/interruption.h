// Ctrl-C on corvane-host's terminal ends the session and leaves the target
// as it was found when corvane-host attached: a target the debugger had
// running is stopped first (within the reply timeout), so that its server
// takes the detach that lets it go.
#pragma once

#include "server_session.h"
#include "target_link.h"
#include "target_side.h"

class Interruption {
public:
    // `requested` says whether Ctrl-C was pressed (null: never).
    Interruption(bool (*requested)(), TargetLink& link, ServedTarget& target, ServerSession& session)
        : requested_(requested), link_(link), target_(target), session_(session) {}

    // True (and the session ended) once Ctrl-C was pressed; `running`: the
    // debugger has the target running.
    bool EndIfRequested(bool running);

private:
    bool (*requested_)();
    TargetLink& link_;
    ServedTarget& target_;
    ServerSession& session_;
};
