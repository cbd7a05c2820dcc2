// A scripted GDB stub on a loopback port, for tests of the remote client: it
// frames its replies itself (independently of the client's code), records
// every request it gets, and answers as the test's script says: a reply, raw
// bytes, silence, or a closed connection. The interrupt byte arrives as the
// request "\x03".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct StubAction {
    enum Kind { kReply, kRaw, kSilence, kClose } kind = kReply;
    std::string bytes;

    static StubAction Reply(const std::string& payload) { return {kReply, payload}; }
    static StubAction Raw(const std::string& bytes) { return {kRaw, bytes}; }
    static StubAction Silence() { return {kSilence, {}}; }
    static StubAction Close() { return {kClose, {}}; }
};

class FakeGdbStub {
public:
    // `script` answers one request; return a list of actions done in order.
    using Script = std::function<std::vector<StubAction>(const std::string& request)>;

    explicit FakeGdbStub(Script script);
    ~FakeGdbStub();
    FakeGdbStub(const FakeGdbStub&) = delete;
    FakeGdbStub& operator=(const FakeGdbStub&) = delete;

    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Requests();
    // Stops acknowledging the client's packets with '+' and sends '-' instead.
    void RefuseEveryPacket() { refuse_ = true; }

    // The answers of a healthy stub of a halted Cortex-M target whose memory
    // byte at address A is A & 0xFF and whose stack pointer is 0x12345678.
    static std::vector<StubAction> Healthy(const std::string& request);
    static std::string Frame(const std::string& payload);

private:
    void Serve();
    bool Do(const std::vector<StubAction>& actions);

    Script script_;
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> refuse_{false};
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
