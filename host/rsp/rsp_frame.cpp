/*
 * Builds outgoing frames and takes incoming ones apart. RspFrame escapes a payload and adds the
 * checksum; RspDecoder::Feed is a state machine that collects the bytes between '$' and '#',
 * compares their sum with the two digits that follow, and only on a match lets Decode undo escapes
 * and run lengths. Run lengths are understood on input but not produced on output.
 */
#include "rsp_frame.h"

#include "rsp_text.h"

#include <cstdio>

namespace {

constexpr char kPacketStart = '$';
constexpr char kPacketEnd = '#';
constexpr char kEscape = '}';
constexpr char kRunLength = '*';
constexpr char kEscapeXor = 0x20;
constexpr int kRunLengthBias = 29;
// Run lengths are printable characters: 3 to 97 repeats.
constexpr char kFirstRunLength = ' ';
constexpr char kLastRunLength = '~';
constexpr unsigned kChecksumMask = 0xFF;
constexpr int kBitsPerHexDigit = 4;

// RspFrame and RspFramedSize must both use this set, or the computed size would differ from the
// bytes really framed.
bool Escaped(char c) {
    return c == kPacketStart || c == kPacketEnd || c == kEscape || c == kRunLength;
}

unsigned ChecksumOf(const std::string& raw) {
    unsigned sum = 0;
    for (char c : raw) {
        sum += static_cast<unsigned char>(c);
    }
    return sum & kChecksumMask;
}

} // namespace

std::string RspChecksum(const std::string& raw) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x", ChecksumOf(raw));
    return digits;
}

std::string RspFrame(const std::string& payload) {
    std::string escaped;
    for (char c : payload) {
        if (Escaped(c)) {
            escaped += kEscape;
            // For example '}' (0x7d) goes out as "}]", since 0x7d XOR 0x20 is 0x5d.
            escaped += static_cast<char>(c ^ kEscapeXor);
        } else {
            escaped += c;
        }
    }
    // The checksum covers the escaped bytes, not the payload. "OK" needs no escapes and becomes
    // "$OK#9a": 0x4f + 0x4b = 0x9a.
    return kPacketStart + escaped + kPacketEnd + RspChecksum(escaped);
}

size_t RspFramedSize(const std::string& payload) {
    size_t size = payload.size();
    for (char c : payload) {
        size += Escaped(c) ? 1 : 0;
    }
    return size;
}

RspDecoder::Event RspDecoder::Feed(char byte) {
    switch (state_) {
    case State::kIdle:
        if (byte == kPacketStart) {
            raw_.clear();
            state_ = State::kBody;
            return Event::kNone;
        }
        if (byte == rsp::kAck) {
            return Event::kAck;
        }
        if (byte == rsp::kNak) {
            return Event::kNak;
        }
        if (byte == rsp::kInterrupt) {
            return Event::kInterrupt;
        }
        stray_ = byte;
        return Event::kStray;
    case State::kBody:
        // Inside a body '+', '-' and 0x03 are plain data; they have a meaning of their own only in
        // the idle state.
        if (byte == kPacketEnd) {
            state_ = State::kChecksumHigh;
            return Event::kNone;
        }
        if (byte == kPacketStart) {
            state_ = State::kIdle;
            return Event::kMalformed;
        }
        // '#' is tested first, so a body of exactly maxPayload_ bytes can still end normally; one
        // more byte is refused.
        if (raw_.size() >= maxPayload_) {
            state_ = State::kIdle;
            return Event::kTooLong;
        }
        raw_ += byte;
        return Event::kNone;
    case State::kChecksumHigh:
        // A bad digit is stored as -1 and judged only after the second one, so both checksum bytes
        // are consumed before the decoder is idle again.
        checksumHigh_ = HexDigit(byte);
        state_ = State::kChecksumLow;
        return Event::kNone;
    case State::kChecksumLow: {
        state_ = State::kIdle;
        int low = HexDigit(byte);
        // The sign tests come first, so -1 never reaches the shift. The digits '9' and 'a' give 9
        // << 4 | 10 = 154, which is 0x9a.
        if (checksumHigh_ < 0 || low < 0 ||
            static_cast<unsigned>(checksumHigh_ << kBitsPerHexDigit | low) != ChecksumOf(raw_)) {
            return Event::kBadChecksum;
        }
        return Decode();
    }
    }
    return Event::kNone;
}

RspDecoder::Event RspDecoder::Decode() {
    payload_.clear();
    for (size_t i = 0; i < raw_.size(); ++i) {
        char c = raw_[i];
        if (c == kEscape) {
            if (++i == raw_.size()) {
                return Event::kMalformed;
            }
            payload_ += static_cast<char>(raw_[i] ^ kEscapeXor);
        } else if (c == kRunLength) {
            // A run repeats the last decoded byte, so it needs one before it and a count byte
            // after it.
            if (payload_.empty() || ++i == raw_.size() || raw_[i] < kFirstRunLength ||
                raw_[i] > kLastRunLength) {
                return Event::kMalformed;
            }
            // The count leaves out the byte already there: "0* " decodes to four zeros, the first
            // one plus 32 - 29 = 3 repeats.
            size_t repeats = static_cast<size_t>(raw_[i] - kRunLengthBias);
            if (payload_.size() + repeats > maxPayload_) {
                return Event::kTooLong;
            }
            payload_.append(repeats, payload_.back());
        } else {
            payload_ += c;
        }
    }
    return Event::kPacket;
}
