// The target side of a GDB server run in process: a Cortex-M target's GDB
// server (cortex_m_stub.h) behind a stream that answers as soon as it is
// written to, with no thread and no socket. It reads and frames packets
// itself (independently of the server's code), records every request, knows
// whether its target runs (a continue, or a step that does not stop at
// once, starts it; a stop reply or the interrupt byte halts it; a 'D' lets it
// go), and lets a script answer any
// request instead, e.g. with hostile replies.
#pragma once

#include "cortex_m_stub.h"
#include "frame_reader.h"
#include "rsp_stream.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InProcessBoard {
public:
    using Options = CortexMStub::Options;
    // The replies (payloads, framed by the board; none: silence) that answer
    // `request` instead of the board's own; nullopt: the board answers.
    using Script = std::function<std::optional<std::vector<std::string>>(const std::string& request)>;
    static constexpr const char* kInterrupt = CortexMStub::kInterrupt;

    InProcessBoard(TargetMemory& memory, const Options& options) : stub_(memory, options) {}

    // The connection to the board (taken once; it must not outlive the board).
    std::unique_ptr<RspStream> Connect();
    void SetScript(Script script) { script_ = std::move(script); }

    // Every request so far, in order; the interrupt byte as kInterrupt.
    std::vector<std::string> Requests() const { return requests_; }
    bool Running() const { return running_; }
    // The registers as 'g' answers them.
    std::string RegisterText() const { return stub_.RegisterText(); }
    // The processor's register `number` holds `value` from now on.
    void SetRegister(unsigned number, uint32_t value) { stub_.SetRegister(number, value); }
    // Memory reads every byte 0 (RAM before the start-up code ran), or not.
    void SetBlank(bool blank) { stub_.SetBlank(blank); }
    // The breakpoints set ('Z0' and 'z0'), by address.
    const std::vector<uint32_t>& Breakpoints() const { return stub_.Breakpoints(); }
    // A target that runs stops by itself with `reply`, unasked.
    void StopsByItself(const std::string& reply);

private:
    class Stream;

    // The bytes the server wrote.
    void Take(const std::string& bytes);
    void Request(const std::string& request);

    CortexMStub stub_;
    Script script_;
    FrameReader reader_;
    bool running_ = false;
    bool noAck_ = false;
    std::vector<std::string> requests_;
    std::string outbox_; // bytes for the server to read
};
