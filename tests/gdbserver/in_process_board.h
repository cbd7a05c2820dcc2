// The target side of a GDB server run in process: a GDB stub behind a stream
// that answers as soon as it is written to, with no thread and no socket. It
// frames and checks packets itself (independently of the server's code),
// records every request, and answers as a Cortex-M target's server would:
// memory from a simulated target's memory (where the test lays out a
// kernel), the processor's registers (the stack pointer inside RAM), a
// QEMU-like target description, continue until the interrupt byte, single
// steps, and "D". A script may answer any request instead, e.g. with hostile
// replies.
#pragma once

#include "rsp_stream.h"
#include "target/target_memory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InProcessBoard {
public:
    struct Options {
        bool describesRegisters = true; // answers qXfer:features:read
        bool offersNoAck = false;
        std::string packetSize = "1000";
        bool blankMemory = false; // every byte reads 0, as RAM before the startup code ran
    };
    // The replies (payloads, framed by the board; none: silence) that answer
    // `request` instead of the board's own; nullopt: the board answers.
    using Script = std::function<std::optional<std::vector<std::string>>(const std::string& request)>;

    static constexpr unsigned kRegisters = 17; // r0..r15, xPSR
    static constexpr unsigned kStackPointerRegister = 13;
    static constexpr uint32_t kStackPointer = 0x20000F00;
    // What a stop reply of the board's own names: its one thread.
    static constexpr char kThread[] = "01";
    // The interrupt byte, as Requests() records it.
    static constexpr char kInterrupt[] = "\x03";

    InProcessBoard(TargetMemory& memory, const Options& options);

    // The connection to the board (it may be taken once; it must not outlive the board).
    std::unique_ptr<RspStream> Connect();
    void SetScript(Script script) { script_ = std::move(script); }
    // The next continue stops at once with `reply` (a breakpoint was hit).
    void StopAtNextContinue(const std::string& reply) { nextStop_ = reply; }

    std::vector<std::string> Requests() const { return requests_; }
    bool Running() const { return running_; }
    // The registers as 'g' answers them.
    std::string RegisterText() const;

private:
    class Stream;

    // The bytes the server wrote.
    void Take(const std::string& bytes);
    void Request(const std::string& request);
    std::vector<std::string> Answer(const std::string& request);
    std::string ReadMemory(const std::string& request) const;
    std::string WriteMemory(const std::string& request);
    std::string WriteRegisters(const std::string& request);
    std::string WriteRegister(const std::string& request);
    void Send(const std::string& payload);

    TargetMemory& memory_;
    Options options_;
    Script script_;
    std::optional<std::string> nextStop_;
    std::array<uint32_t, kRegisters> registers_{};
    bool running_ = false;
    bool noAck_ = false;
    std::vector<std::string> requests_;
    std::string outbox_; // bytes for the server to read
    // The packet being received, and where the decoder stands.
    enum class State { kIdle, kBody, kChecksum } state_ = State::kIdle;
    std::string packet_;
    std::string checksum_;
};
