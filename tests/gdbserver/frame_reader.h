// The bytes a peer sends, as a test's side of a connection reads them (on its
// own, not with the code under test): bytes outside a packet (the
// acknowledgements, the interrupt byte) one by one, and packets "$payload#cc"
// with their checksum checked and '}' escapes undone.
#pragma once

#include <string>

class FrameReader {
public:
    enum class Event {
        kNone,        // more bytes are needed
        kByte,        // a byte outside a packet: Byte()
        kPacket,      // a packet whose checksum matches: Payload()
        kBadChecksum, // a packet whose checksum does not match
    };

    Event Feed(char byte);
    char Byte() const { return byte_; }
    const std::string& Payload() const { return payload_; }

private:
    enum class State { kIdle, kBody, kChecksum } state_ = State::kIdle;
    std::string raw_;
    std::string checksum_;
    std::string payload_;
    char byte_ = 0;
};
