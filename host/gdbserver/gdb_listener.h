// Where the server waits for its debugger: a listening TCP socket, on the
// loopback interface unless the user names another, and the connections it
// accepts as remote-protocol streams.
#pragma once

#include "host_port.h"
#include "rsp_stream.h"

#include <cstdint>
#include <memory>
#include <string>

// "[HOST:]PORT", strictly checked: HOST as for a target's address (loopback,
// 127.0.0.1, when it is left out), PORT from 0 to 65535, 0 meaning any free
// port. False with a one-line reason.
bool ParseListenAddress(const std::string& text, HostPort& address, std::string& error);

// Whether listening on `address` takes connections from beyond this machine:
// any address it stands for (0.0.0.0, [::], a host name, a network address)
// that is not a loopback address. The server has no authentication, so that
// is for the user to ask for.
bool ListensBeyondLoopback(const HostPort& address);

// Where debuggers arrive: the connections they make, as remote-protocol streams.
class DebuggerSource {
public:
    virtual ~DebuggerSource() = default;
    // The next connection that arrives by `deadline` (RspNowMs() clock), or
    // null when none did (`error` says why, if anything failed).
    virtual std::unique_ptr<RspStream> Accept(int64_t deadline, std::string& error) = 0;
};

class GdbListener : public DebuggerSource {
public:
    GdbListener() = default;
    GdbListener(const GdbListener&) = delete;
    GdbListener& operator=(const GdbListener&) = delete;
    ~GdbListener() override;

    bool Listen(const HostPort& address, std::string& error);
    // Where it listens, the port as bound ("127.0.0.1:40321").
    std::string Address() const { return address_; }
    uint16_t Port() const { return port_; }
    std::unique_ptr<RspStream> Accept(int64_t deadline, std::string& error) override;

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::string address_;
};
