#include "client_refusal.h"

#include "rsp_frame.h"

namespace {
constexpr int64_t kRefusalMs = 1000; // how long a refused debugger may take to say something
constexpr size_t kMaxHeard = 4096;   // more than a debugger's first packet takes
constexpr size_t kChecksumDigits = 2;
constexpr char kRefusal[] = "E.corvane-host: another GDB client is attached; one at a time";

// Whether `bytes` hold a whole packet ('$', '#' and its checksum).
bool HoldsPacket(const std::string& bytes) {
    size_t start = bytes.find('$');
    size_t end = start == std::string::npos ? std::string::npos : bytes.find('#', start);
    return end != std::string::npos && bytes.size() - end > kChecksumDigits;
}

} // namespace

bool ClientRefusal::TurnedAway(Newcomer& newcomer, int64_t now) {
    char chunk[kMaxHeard];
    size_t got = 0;
    while (newcomer.heard.size() < kMaxHeard) {
        RspStream::Status status = newcomer.stream->Read(chunk, kMaxHeard - newcomer.heard.size(), got, now);
        if (status == RspStream::Status::kTimeout) {
            break;
        }
        if (status != RspStream::Status::kOk) {
            return true; // it went away
        }
        newcomer.heard.append(chunk, got);
    }
    if (HoldsPacket(newcomer.heard)) {
        // Its packet acknowledged and answered, as a debugger in its first exchange expects.
        newcomer.stream->Write(rsp::kAck + RspFrame(kRefusal), now);
        return true;
    }
    return now >= newcomer.until || newcomer.heard.size() >= kMaxHeard;
}

void ClientRefusal::RefuseNewcomers() {
    const int64_t now = RspNowMs();
    std::string error;
    if (std::unique_ptr<RspStream> stream = newcomers_->Accept(now, error)) {
        std::fprintf(log_, "corvane-host: refused a second GDB client: one is attached\n");
        std::fflush(log_);
        waiting_.push_back({std::move(stream), std::string(), now + kRefusalMs});
    }
    for (auto newcomer = waiting_.begin(); newcomer != waiting_.end();) {
        newcomer = TurnedAway(*newcomer, now) ? waiting_.erase(newcomer) : newcomer + 1;
    }
}
