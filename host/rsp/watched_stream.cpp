/*
 * Forwards each write to the inner stream, first handing the watcher the payload if the bytes
 * begin a packet; the watcher hears of it even when the write then fails.
 */
#include "watched_stream.h"

namespace {

constexpr char kPacketStart = '$';
constexpr char kPacketEnd = '#';
constexpr char kEscape = '}';
constexpr char kEscapeXor = 0x20;

// The payload of a framed packet "$...#cc", escapes undone.
std::string Payload(const std::string& frame) {
    std::string payload;
    const size_t end = frame.rfind(kPacketEnd);
    // Without a '#' the payload stays empty. An escaped pair such as "}]" yields 0x5D ^ 0x20 =
    // '}'.
    for (size_t at = 1; at < end && end != std::string::npos; ++at) {
        if (frame[at] == kEscape && at + 1 < end) {
            payload += static_cast<char>(frame[++at] ^ kEscapeXor);
        } else {
            payload += frame[at];
        }
    }
    return payload;
}

} // namespace

RspStream::Status WatchedStream::Write(const std::string& bytes, int64_t deadline) {
    if (!bytes.empty() && bytes[0] == kPacketStart && watcher_) {
        watcher_(Payload(bytes));
    }
    return inner_->Write(bytes, deadline);
}
