// A live target behind a GDB stub: the requests this host needs (qSupported,
// '?', vCont?/vCont;c or c, the interrupt, m, p and g) and strict checks of
// every reply. A reply that does not fit its request is "garbage" and, like a
// lost connection or a timeout, ends the session with a one-line reason.
#pragma once

#include "host_port.h"
#include "rsp_endpoint.h"

#include <cstdint>
#include <memory>
#include <string>

class GdbRemote {
public:
    explicit GdbRemote(unsigned timeoutMs) { settings_.timeoutMs = timeoutMs; }

    // Connects, learns the stub's features and checks that the target is halted.
    bool Open(const HostPort& address, std::string& error);
    // The same over a connection already made.
    bool Open(std::unique_ptr<RspStream> stream, std::string& error);

    enum class ReadResult { kOk, kRefused, kFailed };
    // Copies `length` bytes to `destination` only when the stub delivers all
    // of them; kRefused (destination untouched) when it answers an error.
    ReadResult ReadMemory(uint32_t address, uint32_t length, uint8_t* destination, std::string& error);
    // The stack pointer (r13), by 'p', or by 'g' when the stub has no 'p'.
    bool ReadStackPointer(uint32_t& value, std::string& error);
    // Lets the target run for `ms` milliseconds and halts it again.
    bool RunFor(unsigned ms, std::string& error);

    // The connection, for a proxy that forwards a debugger's requests over it.
    RspEndpoint& Link() { return *link_; }
    // The most payload bytes the stub takes in one packet.
    size_t MaxPayload() const { return maxPayload_; }

private:
    bool CheckStopReply(const std::string& reply, const char* request, std::string& error);
    // Send, then the reply within the timeout.
    bool Exchange(const std::string& request, std::string& reply, std::string& error);
    // The next reply that is not console output ('O' packets).
    bool ReceiveReply(std::string& reply, std::string& error);

    RspSettings settings_;
    std::unique_ptr<RspEndpoint> link_;
    size_t maxPayload_ = 0;
    bool useVCont_ = false;
};
