// The server's side of the connection to its debugger: replies while the
// session serves (nothing once it has ended), the debugger's next packet, and
// what the debugger sends while the target runs: its interrupt passed on, its
// packets held until the target has stopped. A packet longer than the
// server advertised (which the target may not take) is refused with an error
// reply and a line in the log, and the session goes on. A failure of the
// connection ends the session with the remote-protocol layer's one-line
// reason.
#pragma once

#include "rsp_endpoint.h"
#include "server_session.h"

#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>

class DebuggerLink {
public:
    // `packetSize`: the most payload a packet either way holds, as the
    // server advertises it.
    DebuggerLink(ServerSession& session, size_t packetSize, unsigned timeoutMs, FILE* log)
        : session_(session), packetSize_(packetSize), timeoutMs_(timeoutMs), log_(log) {}

    // A debugger came on `stream`.
    void Connect(std::unique_ptr<RspStream> stream);
    size_t PacketSize() const { return packetSize_; }

    void Reply(const std::string& payload);
    // Acknowledgements off from now on (after the reply to QStartNoAckMode).
    void StopAcknowledging() { endpoint_->SetNoAck(true); }

    // The next packet to answer: a held one, else one that begins by
    // `deadline`; nothing when the debugger is quiet or sent its interrupt
    // (which TakeInterrupt then answers; a packet too long gets its error
    // reply here). False once the session has ended.
    bool Next(int64_t deadline, std::optional<std::string>& packet);
    // Whether the debugger sent its interrupt while the target was halted
    // (it crossed a stop reply), once.
    bool TakeInterrupt() {
        bool interrupt = interrupt_;
        interrupt_ = false;
        return interrupt;
    }
    // While the target runs, without waiting: whether the debugger sent its
    // interrupt; a packet it sent is held. False once the session has ended.
    bool PollWhileRunning(bool& interrupt);

    // A line for the debugger's console: it goes out when the target next
    // runs (the debugger prints the target's output only while it waits for
    // a stop).
    void SayAtNextRun(const std::string& line) { toSay_ += line + "\n"; }
    // The target runs: what waits to be said goes out.
    void SayWhatWaits();

private:
    // Whether `packet` is no longer than advertised; if it is longer, it is refused.
    bool Fits(const std::string& packet);

    ServerSession& session_;
    size_t packetSize_;
    unsigned timeoutMs_;
    FILE* log_;
    std::unique_ptr<RspEndpoint> endpoint_;
    std::deque<std::string> held_; // packets the debugger sent while the target ran
    bool interrupt_ = false;       // its interrupt came while the target was halted
    std::string toSay_;            // console output for the next run
};
