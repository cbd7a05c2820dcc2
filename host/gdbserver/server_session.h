// One debugger's session with the server, and the time between sessions: a
// session is served while a debugger is attached and ended once, with the
// first reason that ends it (the debugger detached and left, killed the
// program, broke the protocol or went away; the target failed; Ctrl-C).
// Between sessions the server waits for the next debugger, and a failure of
// the target or Ctrl-C then ends the wait the same way. Every loop and every
// reply of the server asks this object whether the session still serves.
#pragma once

#include <cstdint>
#include <string>

// How long a wait for either side looks before it looks at the other
// (the debugger's interrupt, the target's stop, newcomers, Ctrl-C).
constexpr int64_t kServerPollMs = 20;

// How the session ended, and why.
struct ServeResult {
    bool targetFailed = false; // the target side broke down, else the debugger ended it
    std::string reason;
    bool interrupted = false;  // Ctrl-C ended it
    bool programEnded = false; // the debugger killed the program, or it exited
    bool serverFailed = false; // the server cannot take debuggers any more

    // Whether the server has nothing left to serve a next debugger on.
    bool EndsServer() const { return targetFailed || interrupted || programEnded || serverFailed; }
};

class ServerSession {
public:
    // A debugger is attached: the session is served from now on.
    void Begin() { Reset(State::kServing); }
    // The session ended without ending the server: waiting for the next.
    void Wait() { Reset(State::kWaiting); }
    bool Serving() const { return state_ == State::kServing; }
    // The session, or the wait, has ended.
    bool Ended() const { return state_ == State::kEnded; }

    // The target broke down: "the target: " and why.
    void TargetFailed(const std::string& error);
    // The server itself cannot go on (it cannot take debuggers): why.
    void Failed(const std::string& error);
    // The debugger broke the protocol or went away: "GDB: " and why.
    void DebuggerFailed(const std::string& error);
    // The debugger ended the session.
    void End(const std::string& reason);
    // The debugger detached from the target: however its connection ends
    // later, it ended the session that way (attaching again undoes it).
    void Detached() { detached_ = true; }
    void Attached() { detached_ = false; }
    // The debugger killed the target's program, or it exited.
    void ProgramEnded(const std::string& reason);
    // Ctrl-C ended the session.
    void Interrupted();

    const ServeResult& Result() const { return result_; }

private:
    enum class State { kWaiting, kServing, kEnded };
    void Reset(State state) {
        state_ = state;
        result_ = {};
        detached_ = false;
    }
    void Close(const ServeResult& result);

    State state_ = State::kWaiting;
    ServeResult result_;
    bool detached_ = false;
};
