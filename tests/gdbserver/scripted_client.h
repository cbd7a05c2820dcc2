// A debugger the test scripts, for the server's client side: it frames its
// packets and reads the server's itself (independently of the server's
// code), acknowledges what it gets, and can send any bytes at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class ScriptedClient {
public:
    static constexpr unsigned kReplyMs = 3000;

    ScriptedClient() = default;
    ~ScriptedClient();
    ScriptedClient(const ScriptedClient&) = delete;
    ScriptedClient& operator=(const ScriptedClient&) = delete;

    bool Connect(uint16_t port);
    // Closes the connection, as a debugger that went away.
    void Close();
    // Bytes as they are, e.g. a malformed packet or the interrupt byte.
    bool SendRaw(const std::string& bytes);
    // A packet; with acknowledgements on, waits for its '+'.
    bool Send(const std::string& payload);
    // The next packet within `ms`, acknowledged (with acknowledgements on).
    std::optional<std::string> Receive(unsigned ms = kReplyMs);
    // A request and its reply; console output packets before it are decoded
    // into `console`.
    std::optional<std::string> Ask(const std::string& payload, std::string* console = nullptr);
    // Whether the server closes the connection within `ms`.
    bool ClosedWithin(unsigned ms);
    // Acknowledgements off, as after "QStartNoAckMode".
    void StopAcknowledging() { noAck_ = true; }

private:
    // The next byte within the deadline (steady clock ms), or -1.
    int NextByte(int64_t deadline);

    int fd_ = -1;
    bool noAck_ = false;
    bool closed_ = false;
    std::string input_; // bytes read and not yet taken, from inputAt_ on
    size_t inputAt_ = 0;
};

// The payload of a packet as hex digits, and back (for monitor commands and
// console output).
std::string ToHex(const std::string& bytes);
std::string FromHex(const std::string& hex);
