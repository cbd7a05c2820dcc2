/*
 * Runs the opening exchange with both sides: Negotiate asks the target first, keeps its reply for
 * TargetOffers, settles acknowledgements with it, and only then answers the debugger.
 */
#include "feature_exchange.h"

#include "feature_negotiation.h"
#include "server_replies.h"

namespace {
constexpr char kNoAckRequest[] = "QStartNoAckMode";
} // namespace

Handled FeatureExchange::Negotiate(const std::string& packet) {
    std::string reply;
    if (!target_.Pass(SupportedRequestForTarget(packet), reply)) {
        return Handled::kConsumed;
    }
    targetFeatures_ = reply;
    TargetPort& port = target_.Port();
    // Skipped when the port is already in this mode, as it may be when a later debugger negotiates
    // over the same port.
    if (OffersNoAck(reply) && !port.NoAck()) {
        std::string answer;
        if (!target_.Ask(kNoAckRequest, answer)) {
            return Handled::kConsumed;
        }
        port.SetNoAck(answer == server_reply::kOk);
    }
    debugger_.Reply(SupportedReplyForClient(reply, debugger_.PacketSize()));
    return Handled::kConsumed;
}

Handled FeatureExchange::StartNoAck(const std::string&) {
    // The OK must go out while acknowledgements are still on, so the mode changes after it.
    debugger_.Reply(server_reply::kOk);
    debugger_.StopAcknowledging();
    return Handled::kConsumed;
}

bool FeatureExchange::TargetOffers(const std::string& feature) const {
    return targetFeatures_.find(feature) != std::string::npos;
}
