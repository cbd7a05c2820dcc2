// Which handler answers a debugger's packet: a table of routes, each a packet
// (or how a packet begins), when it applies and the handler of that kind of
// packet. What no route takes, and what a handler declines (a register read
// of the thread the processor runs), goes to the target unchanged, from this
// one place, while the debugger is attached to the target; once it has
// detached (the target runs on its own), nothing reaches the target and what
// no route takes is refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class Handled {
    kConsumed,    // the handler answered the packet
    kNotConsumed, // not the server's to answer: the target answers it
};

enum class Match {
    kWhole,  // the packet is the route's text
    kPrefix, // the packet begins with it
};

// When a route's packets are the server's to answer.
enum class Scope {
    kAlways,
    kAttached, // while the debugger is attached to the target
    kDetached, // while it is not
};

using PacketHandler = std::function<Handled(const std::string& packet)>;

struct Route {
    const char* packet;
    Match match;
    Scope scope;
    PacketHandler handle;
};

class PacketRouter {
public:
    // `attached` says whether the debugger is attached to the target now;
    // `forward` passes a packet to the target and its reply back; `refuse`
    // answers a packet no route takes while it is detached.
    PacketRouter(std::vector<Route> routes, std::function<bool()> attached,
                 std::function<void(const std::string& packet)> forward,
                 std::function<void(const std::string& packet)> refuse)
        : routes_(std::move(routes)), attached_(std::move(attached)), forward_(std::move(forward)),
          refuse_(std::move(refuse)) {}

    // Answers the packet by the first route that matches it and applies now.
    void Dispatch(const std::string& packet) const;

private:
    std::vector<Route> routes_;
    std::function<bool()> attached_;
    std::function<void(const std::string& packet)> forward_;
    std::function<void(const std::string& packet)> refuse_;
};
