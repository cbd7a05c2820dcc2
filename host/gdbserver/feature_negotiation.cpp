/*
 * Filters qSupported feature lists by name. Both directions go through Kept, which splits the
 * list, compares bare names with a table and copies accepted entries whole, with their sign or
 * value. A request with nothing left becomes a bare "qSupported", while the reply starts with the
 * server's own terms and the target's accepted features follow.
 */
#include "feature_negotiation.h"

#include "rsp_text.h"

#include <vector>

namespace {

constexpr char kSupported[] = "qSupported";
constexpr char kNoAck[] = "QStartNoAckMode";
constexpr char kThreadList[] = "qXfer:threads:read+"; // the server's own: the tasks' names

// The debugger's features the target may hear of.
const char* const kToTarget[] = {"swbreak", "hwbreak", "vContSupported", "xmlRegisters"};

// The target's features the debugger may hear of: what passes through the
// server untouched.
const char* const kToClient[] = {
    "qXfer:features:read",
    "qXfer:memory-map:read",
    "qXfer:auxv:read",
    "qXfer:exec-file:read",
    "swbreak",
    "hwbreak",
    "vContSupported",
    "ConditionalBreakpoints",
    "BreakpointCommands",
    "QPassSignals",
    "QProgramSignals",
    "QDisableRandomization",
};

// "name+", "name-", "name?" or "name=value": the name.
std::string FeatureName(const std::string& feature) {
    // An '=' is looked for first, so a value that ends in '+' is not mistaken for a sign.
    // "swbreak+" gives "swbreak" and "xmlRegisters=arm" gives "xmlRegisters"; a name with no mark
    // comes back whole.
    size_t end = feature.find('=');
    if (end == std::string::npos && !feature.empty() &&
        (feature.back() == '+' || feature.back() == '-' || feature.back() == '?')) {
        end = feature.size() - 1;
    }
    return feature.substr(0, end);
}

std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> parts;
    size_t at = 0;
    // Empty parts are dropped: "a+;;b-" gives "a+" and "b-". After the last part `at` is one past
    // the size, which ends the loop.
    while (at <= list.size()) {
        size_t end = list.find(';', at);
        end = end == std::string::npos ? list.size() : end;
        if (end > at) {
            parts.push_back(list.substr(at, end - at));
        }
        at = end + 1;
    }
    return parts;
}

template <size_t N> std::string Kept(const std::string& list, const char* const (&allowed)[N]) {
    std::string kept;
    for (const std::string& feature : Split(list)) {
        for (const char* name : allowed) {
            if (FeatureName(feature) == name) {
                kept += (kept.empty() ? "" : ";") + feature;
            }
        }
    }
    return kept;
}

} // namespace

std::string SupportedRequestForTarget(const std::string& request) {
    size_t colon = request.find(':');
    std::string kept = colon == std::string::npos ? "" : Kept(request.substr(colon + 1), kToTarget);
    return kept.empty() ? kSupported : std::string(kSupported) + ":" + kept;
}

std::string SupportedReplyForClient(const std::string& targetReply, size_t packetSize) {
    std::string reply =
        "PacketSize=" + HexNumber(static_cast<uint32_t>(packetSize)) + ";" + kNoAck + "+;" + kThreadList;
    // The target's own PacketSize is not in the table, so the debugger hears one packet size, the
    // server's.
    std::string kept = Kept(targetReply, kToClient);
    return kept.empty() ? reply : reply + ";" + kept;
}

bool OffersNoAck(const std::string& targetReply) {
    for (const std::string& feature : Split(targetReply)) {
        // The whole entry is compared, sign included, so "QStartNoAckMode-" does not count as an
        // offer.
        if (feature == std::string(kNoAck) + "+") {
            return true;
        }
    }
    return false;
}
