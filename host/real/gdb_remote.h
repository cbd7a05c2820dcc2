// A live target behind a GDB server: the requests this host needs
// (qSupported, QStartNoAckMode, '?', vCont?, vCont;c or c, the interrupt, m,
// qCRC, p or g, qXfer reads, D) and strict checks of every reply. Around the replies it takes
// what servers send unasked: console output ('O' packets) at any time, and
// the stop reply of a target that ran when we attached. A reply that does
// not fit its request is garbage and, like a lost connection or a timeout,
// ends the session with a one-line reason.
#pragma once

#include "host_port.h"
#include "rsp_endpoint.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class GdbRemote {
public:
    explicit GdbRemote(unsigned timeoutMs) { settings_.timeoutMs = timeoutMs; }

    // Connects, then attaches as Attach does.
    bool Open(const HostPort& address, std::string& error);
    // Attaches over a connected stream: interrupts the target first (a
    // running one stops, a halted one ignores it), learns the server's
    // features and checks that the target is halted.
    bool Attach(std::unique_ptr<RspStream> stream, std::string& error);

    enum class ReadResult { kOk, kRefused, kFailed };
    // Copies `length` bytes to `destination` only when the server delivers all
    // of them; kRefused (destination untouched) when it answers an error.
    ReadResult ReadMemory(uint32_t address, uint32_t length, uint8_t* destination, std::string& error);
    // The stack pointer (r13), by 'p', or by 'g' once the server showed it has no 'p'.
    bool ReadStackPointer(uint32_t& value, std::string& error);
    // The reply to 'g': every register of the processor, as hex digits ('x'
    // for a byte the server does not have).
    bool ReadRegisterPacket(std::string& packet, std::string& error);
    // The same, with the stack pointer (r13) among them.
    bool ReadRegisters(std::string& registers, uint32_t& stackPointer, std::string& error);
    // '?': why the target is halted (LastSignal() says it from then on).
    bool ReadHaltReason(std::string& error);
    // A document of the target description ("target.xml" or one it
    // includes), by qXfer:features:read; kRefused when the server has none.
    ReadResult ReadDescriptionDocument(const std::string& name, std::string& text, std::string& error);
    // The whole of a "qXfer:OBJECT:read:ANNEX" object; kRefused when the
    // server has none, kFailed (and why) when it holds more than `maxBytes`.
    ReadResult ReadObject(const std::string& object, const std::string& annex, size_t maxBytes,
                          std::string& text, std::string& error);
    // The CRC of [address, address + length) as the server computes it
    // ("qCRC"); kRefused when it computes none or refuses.
    ReadResult Crc(uint32_t address, uint32_t length, uint32_t& crc, std::string& error);
    // The server named `feature` ("qXfer:memory-map:read+") in its qSupported reply.
    bool Offers(const std::string& feature) const;

    // What the server was asked, counted since the connection was made.
    struct Traffic {
        unsigned long memoryRequests = 0; // 'm' and 'qCRC'
        unsigned long long memoryBytes = 0;
        unsigned long registerRequests = 0; // 'p' and 'g'
    };
    const Traffic& Counted() const { return traffic_; }
    // Lets the target run for `ms` milliseconds, or until `stopEarly` (asked
    // every few milliseconds, may be empty) answers true, and halts it again.
    bool RunFor(unsigned ms, const std::function<bool()>& stopEarly, std::string& error);
    // The same, ending early too when the target stops by itself (a
    // watchpoint, a breakpoint, a fault); `stop` is the stop reply, the
    // interrupt's when it was halted.
    bool RunUntilStop(unsigned ms, const std::function<bool()>& stopEarly, std::string& stop,
                      std::string& error);
    // Executes one instruction ('s', or 'vCont;s' where the server offers it).
    bool StepInstruction(std::string& error);

    enum class WatchResult { kOk, kUnsupported, kFailed };
    // Sets ('Z2') or removes ('z2') a write watchpoint on [address, address +
    // length). kUnsupported, with the server's reply in `reply`, when it has
    // none (an empty reply) or refuses this one (an error reply).
    WatchResult WriteWatchpoint(bool insert, uint32_t address, uint32_t length, std::string& reply,
                                std::string& error);
    // 'D' ("D;pid" where the server names processes): the server lets the
    // target go and resumes it.
    bool Detach(std::string& error);

    // The target ran when we attached: a stop reply came that we had not
    // asked for before our first resume (the server stopped it on connect, or
    // on our interrupt).
    bool WasRunning() const { return wasRunning_; }
    // The signal of the last stop reply (0 before the first).
    unsigned LastSignal() const { return lastSignal_; }

    // The connection, for a proxy that forwards a debugger's requests over it.
    RspEndpoint& Link() { return *link_; }
    // The most payload bytes the server takes in one packet.
    size_t MaxPayload() const { return maxPayload_; }

private:
    bool Exchange(const std::string& request, std::string& reply, std::string& error);
    // The next reply due by `deadline`, past console output and unasked stop replies.
    bool ReceiveReply(int64_t deadline, std::string& reply, std::string& error);
    // The stop reply to `request`, past console output.
    bool ReceiveStop(const std::string& request, std::string& error) {
        std::string reply;
        return ReceiveStop(request, reply, error);
    }
    bool ReceiveStop(const std::string& request, std::string& reply, std::string& error);
    bool CheckStopReply(const std::string& reply, const std::string& request, std::string& error);
    // Notes what a stop reply tells about the server: the process it names.
    void NoteStop(const std::string& reply);
    bool LearnFeatures(std::string& error);

    RspSettings settings_;
    std::unique_ptr<RspEndpoint> link_;
    std::string features_; // the server's qSupported reply
    Traffic traffic_;
    size_t maxPayload_ = 0;
    bool useVCont_ = false;
    bool useVContStep_ = false;
    bool describes_ = false;          // the server offers qXfer:features:read
    bool singleRegisterReads_ = true; // until the server shows it has no 'p'
    std::string process_;             // in hex, from "thread:pPID.TID" of the stop replies
    bool resumed_ = false;
    bool wasRunning_ = false;
    unsigned lastSignal_ = 0;
};
