// One debugger's session with the server: started before a debugger comes,
// served while it is attached, and ended once, with the first reason that
// ends it (the debugger detached, killed the program, broke the protocol or
// went away; the target failed; Ctrl-C). Every loop and every reply of the
// server asks this object whether the session still serves.
#pragma once

#include <cstdint>
#include <string>

// How long a wait for either side looks before it looks at the other
// (the debugger's interrupt, the target's stop, newcomers, Ctrl-C).
constexpr int64_t kServerPollMs = 20;

// How the session ended, and why.
struct ServeResult {
    bool targetFailed = false; // the target side broke down (else the debugger ended it)
    std::string reason;
    bool interrupted = false; // Ctrl-C ended it
};

class ServerSession {
public:
    // A debugger is attached: the session is served from now on.
    void Begin() { state_ = State::kServing; }
    bool Serving() const { return state_ == State::kServing; }

    // The target broke down: "the target: " and why.
    void TargetFailed(const std::string& error);
    // The debugger broke the protocol or went away: "GDB: " and why.
    void DebuggerFailed(const std::string& error);
    // The debugger ended the session (it detached or killed the program).
    void End(const std::string& reason);
    // Ctrl-C ended the session.
    void Interrupted();

    const ServeResult& Result() const { return result_; }

private:
    void Close(const ServeResult& result);

    enum class State { kStarted, kServing, kEnded };
    State state_ = State::kStarted;
    ServeResult result_;
};
