// One connection to a GDB remote serial protocol stub over TCP: packet
// framing ($payload#checksum), acknowledgements, run-length and escape
// decoding, and the interrupt byte. Every wait has a deadline (poll), so a
// silent or vanished stub ends in an error, never in a hang.
#pragma once

#include "host_port.h"

#include <cstdint>
#include <string>

class RspConnection {
public:
    explicit RspConnection(unsigned timeoutMs) : timeoutMs_(timeoutMs) {}
    ~RspConnection();
    RspConnection(const RspConnection&) = delete;
    RspConnection& operator=(const RspConnection&) = delete;

    bool Connect(const HostPort& address, std::string& error);
    // Sends one packet and waits for the stub's '+' (resending after '-').
    bool Send(const std::string& payload, std::string& error);
    // The next packet's payload, acknowledged; waits at most `timeoutMs`.
    bool Receive(std::string& payload, unsigned timeoutMs, std::string& error);
    // Send, then Receive with the connection's timeout.
    bool Exchange(const std::string& payload, std::string& reply, std::string& error);
    // The interrupt byte (0x03) that asks a running target to stop.
    bool SendInterrupt(std::string& error);
    // Waits up to `ms` for incoming bytes; `ready` tells whether some came.
    bool WaitForData(unsigned ms, bool& ready, std::string& error);

    unsigned TimeoutMs() const { return timeoutMs_; }

private:
    bool WriteAll(const std::string& bytes, std::string& error);
    // The next byte, waiting until `deadline` (milliseconds of a monotonic clock).
    bool ReadByte(char& byte, int64_t deadline, std::string& error);
    bool ReceiveOnce(std::string& payload, bool& checksumOk, int64_t deadline, std::string& error);

    unsigned timeoutMs_;
    int fd_ = -1;
    std::string pending_; // bytes read but not used yet
    size_t pendingAt_ = 0;
};

// Two hexadecimal digits of the packet checksum.
std::string RspChecksum(const std::string& payload);
// A payload framed as a packet, with '#', '$', '}' and '*' escaped.
std::string RspFrame(const std::string& payload);
