// A scripted GDB stub on a loopback port, for tests of the remote client: it
// frames its replies itself (independently of the client's code), records
// every request it gets, and answers as the test's script says: a reply, raw
// bytes, a pause, silence, or a closed connection. The interrupt byte arrives
// as the request "\x03", the connection itself as kConnected.
//
// Like a real server it knows whether its target runs: a continue starts it
// (unless the answer holds a stop reply), a stop reply halts it, and an
// interrupt byte reaches the script only while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct StubAction {
    enum Kind { kReply, kRaw, kPause, kSilence, kClose, kNoAck } kind = kReply;
    std::string bytes;
    unsigned ms = 0;

    static StubAction Reply(const std::string& payload) { return {kReply, payload, 0}; }
    static StubAction Raw(const std::string& bytes) { return {kRaw, bytes, 0}; }
    static StubAction Pause(unsigned ms) { return {kPause, {}, ms}; }
    static StubAction Silence() { return {kSilence, {}, 0}; }
    static StubAction Close() { return {kClose, {}, 0}; }
    // As the first action: the request gets no '+' (a server that does not acknowledge).
    static StubAction NoAck() { return {kNoAck, {}, 0}; }
};

class FakeGdbStub {
public:
    // `script` answers one request; return a list of actions done in order.
    using Script = std::function<std::vector<StubAction>(const std::string& request)>;
    // The script's request when the client has connected, before it sent anything.
    static constexpr char kConnected[] = "<connected>";

    explicit FakeGdbStub(Script script);
    ~FakeGdbStub();
    FakeGdbStub(const FakeGdbStub&) = delete;
    FakeGdbStub& operator=(const FakeGdbStub&) = delete;

    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Every request so far, in order (kConnected is not one).
    std::vector<std::string> Requests();
    // Stops acknowledging the client's packets with '+' and sends '-' instead.
    void RefuseEveryPacket() { refuse_ = true; }
    // The target runs when the client connects (call before it does).
    void StartRunning() { running_ = true; }
    // Whether the target runs now (e.g. after the client detached).
    bool Running() const { return running_; }

    // The answers of a healthy stub of a Cortex-M target whose memory byte at
    // address A is A & 0xFF and whose stack pointer is 0x12345678; it offers
    // no no-acknowledgement mode and resumes the target on 'D'.
    static std::vector<StubAction> Healthy(const std::string& request);
    // The answer to "mADDR,LENGTH" from `byteAt`, or an error reply.
    static std::vector<StubAction> MemoryReply(const std::string& request,
                                               const std::function<uint8_t(uint32_t)>& byteAt);
    static std::string Frame(const std::string& payload);
    // A little-endian 32-bit register value as the protocol writes it.
    static std::string RegisterHex(uint32_t value);

private:
    void Serve();
    void Answer(const std::string& request, bool& open);
    bool Do(const std::vector<StubAction>& actions);
    void Record(const std::string& request);

    Script script_;
    int listener_ = -1;
    int connection_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> refuse_{false};
    std::atomic<bool> running_{false};
    bool noAck_ = false;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};
