#include "debugger_link.h"

namespace {
constexpr char kDebugger[] = "GDB";
} // namespace

void DebuggerLink::Connect(std::unique_ptr<RspStream> stream) {
    RspSettings settings;
    settings.timeoutMs = timeoutMs_;
    settings.peer = kDebugger;
    endpoint_ = std::make_unique<RspEndpoint>(std::move(stream), settings);
    held_.clear();
}

void DebuggerLink::Reply(const std::string& payload) {
    std::string error;
    if (session_.Serving() && !endpoint_->Send(payload, error)) {
        session_.DebuggerFailed(error);
    }
}

bool DebuggerLink::Next(int64_t deadline, std::optional<std::string>& packet) {
    packet.reset();
    if (!held_.empty()) {
        packet = std::move(held_.front());
        held_.pop_front();
        return true;
    }
    RspEndpoint::Got got = RspEndpoint::Got::kNothing;
    std::string received;
    std::string error;
    if (!endpoint_->Receive(deadline, got, received, error)) {
        session_.DebuggerFailed(error);
        return false;
    }
    if (got == RspEndpoint::Got::kPacket) {
        packet = std::move(received);
    }
    return true;
}

bool DebuggerLink::PollWhileRunning(bool& interrupt) {
    RspEndpoint::Got got = RspEndpoint::Got::kNothing;
    std::string packet;
    std::string error;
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
