/*
 * Dispatch tries the routes in table order and stops at the first that matches and applies, even
 * if its handler declines the packet.
 */
#include "packet_router.h"

namespace {

bool Matches(const Route& route, const std::string& packet) {
    return route.match == Match::kWhole ? packet == route.packet : packet.rfind(route.packet, 0) == 0;
}

// Outside kAlways, one comparison serves both scopes: kDetached gives false == attached, true only
// while detached.
bool Applies(Scope scope, bool attached) {
    return scope == Scope::kAlways || (scope == Scope::kAttached) == attached;
}

} // namespace

void PacketRouter::Dispatch(const std::string& packet) const {
    const bool attached = attached_();
    for (const Route& route : routes_) {
        if (!Matches(route, packet) || !Applies(route.scope, attached)) {
            continue;
        }
        if (route.handle(packet) == Handled::kConsumed) {
            return;
        }
        break;
    }
    if (attached) {
        forward_(packet);
    } else {
        refuse_(packet);
    }
}
