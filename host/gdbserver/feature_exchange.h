// The "qSupported" and "QStartNoAckMode" exchanges, each side on its own
// terms (the rules are feature_negotiation.h's): the debugger's features go
// to the target as far as they pass through the server, the target's reply
// is kept (what it offers decides later requests, such as its register
// description), the target's no-acknowledgement mode is taken when offered,
// and the debugger hears the server's packet size and its own
// no-acknowledgement mode.
#pragma once

#include "debugger_link.h"
#include "packet_router.h"
#include "target_link.h"

#include <string>

class FeatureExchange {
public:
    FeatureExchange(TargetLink& target, DebuggerLink& debugger) : target_(target), debugger_(debugger) {}

    Handled Negotiate(const std::string& packet);  // qSupported
    Handled StartNoAck(const std::string& packet); // QStartNoAckMode

    // Whether the target's reply to qSupported offered `feature` ("name+").
    bool TargetOffers(const std::string& feature) const;

private:
    TargetLink& target_;
    DebuggerLink& debugger_;
    std::string targetFeatures_; // the target's reply to qSupported
};
