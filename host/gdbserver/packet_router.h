// Which handler answers a debugger's packet: a table of routes, each a packet
// (or how a packet begins) and the handler of that kind of packet. What no
// route takes, and what a handler declines (a register read of the thread
// the processor runs, a thread query before the kernel's tasks are known),
// goes to the target unchanged, from this one place.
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
    kTasks, // once the kernel's tasks are the threads; before, the target's own thread is the only one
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
    // `tasksKnown` says whether the kernel's tasks are the threads now;
    // `forward` passes a packet to the target and its reply back.
    PacketRouter(std::vector<Route> routes, std::function<bool()> tasksKnown,
                 std::function<void(const std::string& packet)> forward)
        : routes_(std::move(routes)), tasksKnown_(std::move(tasksKnown)), forward_(std::move(forward)) {}

    // Answers the packet by the first route that matches it.
    void Dispatch(const std::string& packet) const;

private:
    std::vector<Route> routes_;
    std::function<bool()> tasksKnown_;
    std::function<void(const std::string& packet)> forward_;
};
