/*
 * Ends the debugger's hold on the target by detach or kill, telling the session first which of the
 * two ended it.
 */
#include "leave_packets.h"

#include "server_replies.h"

namespace {
constexpr char kKillWithoutReply[] = "k";
} // namespace

Handled LeavePackets::Detach(const std::string&) {
    display_.ShowDueStop();
    if (run_.Detach()) {
        session_.Detached();
        display_.Note("GDB detached: the target runs on its own");
        debugger_.Reply(server_reply::kOk);
    }
    return Handled::kConsumed;
}

Handled LeavePackets::Kill(const std::string& packet) {
    std::string reply;
    bool answered = target_.PassLast(packet, reply);
    if (packet != kKillWithoutReply) {
        // Without an answer to the kill the debugger still gets OK, so it isn't left waiting.
        debugger_.Reply(answered ? reply : server_reply::kOk);
    }
    session_.ProgramEnded("GDB killed the target's program");
    return Handled::kConsumed;
}
