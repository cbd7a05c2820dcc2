/*
 * Carries packets between the server's session and GDB. Connect builds a fresh endpoint and has to
 * come first, since the calls that send or receive go through it. Packets that arrive while the
 * target runs are queued in order, and Next empties that queue before it reads the stream. Packets
 * from either place pass the same size check, and a failed send or read is reported to the
 * session.
 */
#include "debugger_link.h"

#include "monitor_command.h"
#include "rsp_text.h"
#include "server_replies.h"

namespace {
constexpr char kDebugger[] = "GDB";
constexpr size_t kShownBytes = 24; // of a packet refused, in the log
} // namespace

void DebuggerLink::Connect(std::unique_ptr<RspStream> stream) {
    RspSettings settings;
    settings.timeoutMs = timeoutMs_;
    settings.peer = kDebugger;
    endpoint_ = std::make_unique<RspEndpoint>(std::move(stream), settings);
    // What the previous connection left behind would otherwise be answered or printed to the new
    // debugger.
    held_.clear();
    interrupt_ = false;
    toSay_.clear();
}

void DebuggerLink::Reply(const std::string& payload) {
    std::string error;
    if (session_.Serving() && !endpoint_->Send(payload, error)) {
        session_.DebuggerFailed(error);
    }
}

bool DebuggerLink::Fits(const std::string& packet) {
    size_t size = RspFramedSize(packet);
    if (size <= packetSize_) {
        return true;
    }
    std::fprintf(log_,
                 "corvane-host: refused a packet of %zu bytes from GDB ('%s...'): it was told %zu at most\n",
                 size, Shown(packet.substr(0, kShownBytes)).c_str(), packetSize_);
    std::fflush(log_);
    Reply(server_reply::kError);
    return false;
}

bool DebuggerLink::Next(int64_t deadline, std::optional<std::string>& packet) {
    packet.reset();
    while (!held_.empty()) {
        std::string held = std::move(held_.front());
        held_.pop_front();
        if (Fits(held)) {
            packet = std::move(held);
            return true;
        }
    }
    RspEndpoint::Got got = RspEndpoint::Got::kNothing;
    std::string received;
    std::string error;
    // Fits has already sent the error reply for a packet it refuses, so the loop reads on under
    // the same deadline.
    do {
        if (!endpoint_->Receive(deadline, got, received, error)) {
            session_.DebuggerFailed(error);
            return false;
        }
    } while (got == RspEndpoint::Got::kPacket && !Fits(received));
    if (got == RspEndpoint::Got::kPacket) {
        packet = std::move(received);
    }
    // Or-ed in, so an interrupt that TakeInterrupt has not fetched yet survives a later quiet
    // call.
    interrupt_ = interrupt_ || got == RspEndpoint::Got::kInterrupt;
    return true;
}

bool DebuggerLink::PollWhileRunning(bool& interrupt) {
    RspEndpoint::Got got = RspEndpoint::Got::kNothing;
    std::string packet;
    std::string error;
    // A deadline of now makes this a poll. The size check is left to Next, which makes it when the
    // packet leaves the queue.
    if (!endpoint_->Receive(RspNowMs(), got, packet, error)) {
        session_.DebuggerFailed(error);
        return false;
    }
    interrupt = got == RspEndpoint::Got::kInterrupt;
    if (got == RspEndpoint::Got::kPacket) {
        held_.push_back(std::move(packet)); // answered once the target has stopped
    }
    return true;
}

void DebuggerLink::SayWhatWaits() {
    for (const std::string& output : ConsoleOutputPackets(toSay_, packetSize_)) {
        Reply(output);
    }
    toSay_.clear();
}
