// The wire form of the GDB remote serial protocol, the same on either side of
// a connection: packets "$payload#cc" whose checksum cc is the sum of the
// bytes between '$' and '#' modulo 256 in two hex digits, '}' escapes (the
// next byte XOR 0x20), '*' run lengths (the byte before repeated N - 29 more
// times), the acknowledgements '+' and '-' and the interrupt byte 0x03.
#pragma once

#include <cstddef>
#include <string>

namespace rsp {
constexpr char kAck = '+';
constexpr char kNak = '-';
constexpr char kInterrupt = 0x03;
constexpr size_t kFrameOverhead = 4; // '$', '#' and two checksum digits
// Our own bound on a packet's bytes between '$' and '#', and on its payload
// once decoded: what we advertise and the most we take from a peer.
constexpr size_t kDefaultMaxPayload = 16384;
} // namespace rsp

// Two hexadecimal digits of the checksum of `raw` (the bytes as sent).
std::string RspChecksum(const std::string& raw);
// `payload` framed as a packet, with '$', '#', '}' and '*' escaped.
std::string RspFrame(const std::string& payload);
// The bytes between '$' and '#' of that packet: what a peer's packet size bounds.
size_t RspFramedSize(const std::string& payload);

// Splits the bytes a peer sends into acknowledgements, interrupt bytes and
// packets, one byte at a time. It never holds more than `maxPayload` bytes of
// a packet, before or after decoding.
class RspDecoder {
public:
    enum class Event {
        kNone,        // more bytes are needed
        kAck,         // '+'
        kNak,         // '-'
        kInterrupt,   // 0x03 outside a packet
        kPacket,      // a packet whose checksum matches: Payload()
        kBadChecksum, // a packet whose checksum does not match or is not hex: Raw()
        kTooLong,     // a packet beyond the bound, raw or decoded
        kMalformed,   // a '$' inside a packet, an escape at its end, a bad run length: Raw()
        kStray,       // any other byte outside a packet: Stray()
    };

    explicit RspDecoder(size_t maxPayload) : maxPayload_(maxPayload) {}

    Event Feed(char byte);
    // A packet has begun and not yet ended.
    bool InPacket() const { return state_ != State::kIdle; }
    // The bytes of the packet so far, or of the last one, as sent.
    const std::string& Raw() const { return raw_; }
    const std::string& Payload() const { return payload_; }
    char Stray() const { return stray_; }
    size_t MaxPayload() const { return maxPayload_; }

private:
    enum class State { kIdle, kBody, kChecksumHigh, kChecksumLow };

    // Undoes escapes and run lengths of raw_ into payload_.
    Event Decode();

    size_t maxPayload_;
    State state_ = State::kIdle;
    std::string raw_;
    std::string payload_;
    int checksumHigh_ = 0;
    char stray_ = 0;
};
