#include "leave_packets.h"

#include "server_replies.h"

namespace {
constexpr char kKillWithoutReply[] = "k";
} // namespace

Handled LeavePackets::Detach(const std::string& packet) {
    display_.ShowDueStop();
    target_.Forward(packet);
    session_.End("GDB detached");
    return Handled::kConsumed;
}

Handled LeavePackets::Kill(const std::string& packet) {
    std::string reply;
    bool answered = target_.PassLast(packet, reply);
    if (packet != kKillWithoutReply) {
        debugger_.Reply(answered ? reply : server_reply::kOk);
    }
    session_.End("GDB killed the target's program");
    return Handled::kConsumed;
}
