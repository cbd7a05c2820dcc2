// A running count of the packets something sent (a connection to a target),
// for the account of what a piece of work cost.
#pragma once

class PacketCounter {
public:
    virtual ~PacketCounter() = default;
    virtual unsigned long Packets() const = 0;
};
