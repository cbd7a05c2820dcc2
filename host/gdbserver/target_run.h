// The target's runs, whoever asks for them (the debugger's resumes, the
// server's own on the way to a task): a resume passed on and the wait for the
// target's stop, during which its console output is relayed to the debugger,
// the debugger's interrupt passed on, its other packets held and newcomers
// refused. An interrupt QEMU does not act on (one that comes while the target
// steps, or just before) is remembered, and the step's stop is answered as
// the interrupt's. The target also runs on its own, with no one waiting for
// it (the debugger detached, or left while it ran), until it is halted again
// or stops by itself; nothing but the interrupt may reach it then, since a
// target's server may take any byte for one.
#pragma once

#include "client_refusal.h"
#include "debugger_link.h"
#include "interruption.h"
#include "open_views.h"
#include "server_session.h"
#include "target_link.h"
#include "target_side.h"

#include <optional>
#include <string>

// The rooms a run goes through.
struct RunRooms {
    TargetLink& link;
    DebuggerLink& debugger;
    OpenViews& views;
    ServedTarget& target;
    Interruption& interruption;
    ClientRefusal& refusal;
    ServerSession& session;
};

class TargetRun {
public:
    explicit TargetRun(const RunRooms& rooms) : rooms_(rooms) {}

    // Lets the target run with `resume` (a request as the target takes it)
    // and waits for its stop reply, `stop`. False when the session ended
    // first: the target failed, Ctrl-C stopped it, or the debugger went away
    // (the target then runs on its own).
    bool Run(const std::string& resume, std::string& stop);
    // The target stopped: what the server knows of it is read anew (its stack
    // pointer) or stale (every pane). False when the target failed.
    bool Settle();

    // A read of the target (the plug-in's) failed.
    bool Failed() const { return !rooms_.target.Failure().empty(); }

    // The debugger's interrupt came while the target was halted: the next
    // stop is answered as an interrupt's.
    void InterruptWhileHalted() { interruptPending_ = true; }

    // Resumes the target and leaves it running on its own. False when the
    // target failed.
    bool LetGo();
    // Whether it runs on its own.
    bool Free() const { return free_; }
    // Halts a target that runs on its own (and settles it): its stop reply.
    // False when the target failed.
    bool Halt(std::string& stop);
    // Without waiting, whether a target that runs on its own stopped by
    // itself (then settled): its stop reply. False when the target failed.
    bool Watch(std::optional<std::string>& stop);

private:
    // Interrupts the run of `resume`: its stop (as the interrupt's), within
    // the reply timeout.
    bool Interrupt(const std::string& resume, std::string& stop);
    // The interrupt the target did not act on, answered in the stop reply.
    std::string AsInterrupted(const std::string& resume, const std::string& stop) const;

    RunRooms rooms_;
    bool free_ = false;
    bool interruptPending_ = false; // came while the target was halted
    bool interrupted_ = false;      // the debugger interrupted the run under way
};
