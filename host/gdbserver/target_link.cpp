/*
 * Pairs requests to the target with their replies over one port. Ask, Pass and Interrupt all end
 * in Await, which relays console output to the debugger until another packet comes. Errors there
 * and in sending are handed to the session, and the caller just sees false; PassLast alone keeps
 * them from it.
 */
#include "target_link.h"

#include "packet_translation.h"

bool TargetLink::Reply(std::string& reply) {
    return Await(std::nullopt, reply);
}

bool TargetLink::Interrupt(std::string& stop) {
    std::string error;
    if (!port_.SendInterrupt(error)) {
        session_.TargetFailed(error);
        return false;
    }
    return Await(port_.ReplyDeadline(), stop);
}

bool TargetLink::Await(std::optional<int64_t> deadline, std::string& reply) {
    std::string error;
    // Without a deadline, ReplyDeadline is asked anew on each pass, so console output renews the
    // wait; a given deadline stays fixed.
    while (port_.ReceivePacket(deadline.value_or(port_.ReplyDeadline()), reply, error)) {
        if (!IsConsoleOutput(reply)) {
            return true;
        }
        debugger_.Reply(reply);
    }
    session_.TargetFailed(error);
    return false;
}

bool TargetLink::Ask(const std::string& request, std::string& reply) {
    std::string error;
    if (!port_.Send(request, error)) {
        session_.TargetFailed(error);
        return false;
    }
    return Reply(reply);
}

bool TargetLink::PassOn(const std::string& request) {
    cost_.Passed();
    std::string error;
    if (!port_.Send(request, error)) {
        session_.TargetFailed(error);
        return false;
    }
    return true;
}

bool TargetLink::Pass(const std::string& request, std::string& reply) {
    return PassOn(request) && Reply(reply);
}

bool TargetLink::PassLast(const std::string& request, std::string& reply) {
    cost_.Passed();
    std::string error;
    return port_.Send(request, error) && port_.ReceivePacket(port_.ReplyDeadline(), reply, error);
}

bool TargetLink::Forward(const std::string& packet) {
    std::string reply;
    if (Pass(packet, reply)) {
        debugger_.Reply(reply);
    }
    return session_.Serving();
}

bool TargetLink::ForwardChange(const std::string& packet) {
    bool serving = Forward(packet);
    // Done even when forwarding failed, since the target may have acted on the packet before its
    // reply was lost.
    views_.TargetChanged();
    return serving;
}
