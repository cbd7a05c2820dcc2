#include "frame_reader.h"

#include "real/fake_gdb_stub.h"

namespace {
constexpr size_t kChecksumDigits = 2;
constexpr char kEscape = '}';
constexpr char kEscapeXor = 0x20;
} // namespace

FrameReader::Event FrameReader::Feed(char byte) {
    switch (state_) {
    case State::kIdle:
        if (byte != '$') {
            byte_ = byte;
            return Event::kByte;
        }
        state_ = State::kBody;
        raw_.clear();
        return Event::kNone;
    case State::kBody:
        if (byte == '#') {
            state_ = State::kChecksum;
            checksum_.clear();
        } else {
            raw_ += byte;
        }
        return Event::kNone;
    case State::kChecksum:
        checksum_ += byte;
        if (checksum_.size() < kChecksumDigits) {
            return Event::kNone;
        }
        state_ = State::kIdle;
        break;
    }
    std::string framed = FakeGdbStub::Frame(raw_);
    if (framed.compare(framed.size() - kChecksumDigits, kChecksumDigits, checksum_) != 0) {
        return Event::kBadChecksum;
    }
    payload_.clear();
    for (size_t i = 0; i < raw_.size(); ++i) {
        payload_ += raw_[i] == kEscape && i + 1 < raw_.size() ? raw_[++i] ^ kEscapeXor : raw_[i];
    }
    return Event::kPacket;
}
