// The byte stream under a remote-protocol connection, with a deadline on
// every wait: a TCP socket in use, or anything else that carries bytes (a
// test's or a fuzzer's script). Deadlines are milliseconds of the monotonic
// clock, RspNowMs().
#pragma once

#include "host_port.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

int64_t RspNowMs();

class RspStream {
public:
    enum class Status { kOk, kTimeout, kClosed, kFailed };

    virtual ~RspStream() = default;
    // Some bytes, at least one and at most `capacity`, that arrive by `deadline`.
    virtual Status Read(char* buffer, size_t capacity, size_t& got, int64_t deadline) = 0;
    // All of `bytes`, taken by `deadline`.
    virtual Status Write(const std::string& bytes, int64_t deadline) = 0;
    // What went wrong at the last kFailed.
    virtual std::string Why() const = 0;
};

// A connected TCP socket (e.g. one a server accepted), closed with the stream.
class SocketStream : public RspStream {
public:
    explicit SocketStream(int fd);
    ~SocketStream() override;
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;

    Status Read(char* buffer, size_t capacity, size_t& got, int64_t deadline) override;
    Status Write(const std::string& bytes, int64_t deadline) override;
    std::string Why() const override { return why_; }

private:
    // Waits until the socket is ready for `events` or the deadline passes.
    Status Wait(short events, int64_t deadline);

    int fd_;
    std::string why_;
};

// A connection to HOST:PORT within `timeoutMs`; null with a one-line reason.
std::unique_ptr<RspStream> ConnectTcp(const HostPort& address, unsigned timeoutMs, std::string& error);
// The same, tried again every so often while the connection is refused (a
// server that has not started yet), for up to `retryMs` or until `stop` (may
// be empty) answers true. `retrying` (may be empty) hears once, at the first
// refusal, the line to tell the user.
std::unique_ptr<RspStream> ConnectTcpRetrying(const HostPort& address, unsigned timeoutMs, unsigned retryMs,
                                              const std::function<bool()>& stop,
                                              const std::function<void(const std::string&)>& retrying,
                                              std::string& error);
