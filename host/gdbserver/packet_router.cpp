#include "packet_router.h"

namespace {

bool Matches(const Route& route, const std::string& packet) {
    return route.match == Match::kWhole ? packet == route.packet : packet.rfind(route.packet, 0) == 0;
}

} // namespace

void PacketRouter::Dispatch(const std::string& packet) const {
    for (const Route& route : routes_) {
        if (!Matches(route, packet)) {
            continue;
        }
        if ((route.scope == Scope::kAlways || tasksKnown_()) && route.handle(packet) == Handled::kConsumed) {
            return;
        }
        break;
    }
    forward_(packet);
}
