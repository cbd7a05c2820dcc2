/*
 * Plays the target's end of a GDB remote connection in the caller's own thread. Bytes written to
 * the stream from Connect go to Take, which cuts them into packets; Request gets the replies from
 * the script or the stub, updates the running state and queues the framed replies. Reads drain
 * that same queue, which StopsByItself can also fill unasked.
 */
#include "in_process_board.h"

#include "real/fake_gdb_stub.h"

#include <algorithm>
#include <cstring>

namespace {

// S and T replies report a stop, W and X the end of the program; console output ('O') leaves the
// target running.
constexpr char kStopLetters[] = "STWX";

bool IsContinue(const std::string& request) {
    return request == "c" || request.rfind("vCont;c", 0) == 0;
}

bool IsStep(const std::string& request) {
    return request == "s" || request.rfind("vCont;s", 0) == 0;
}

bool HoldsStop(const std::vector<std::string>& replies) {
    return std::any_of(replies.begin(), replies.end(), [](const std::string& reply) {
        // strchr also finds the terminating zero, so without the first test an empty reply would
        // count as a stop.
        return !reply.empty() && std::strchr(kStopLetters, reply[0]) != nullptr;
    });
}

} // namespace

class InProcessBoard::Stream : public RspStream {
public:
    explicit Stream(InProcessBoard& board) : board_(board) {}

    Status Read(char* buffer, size_t capacity, size_t& got, int64_t) override {
        std::string& outbox = board_.outbox_;
        if (outbox.empty()) {
            return Status::kTimeout;
        }
        // A reply longer than the buffer is handed out over several reads.
        got = std::min(capacity, outbox.size());
        std::memcpy(buffer, outbox.data(), got);
        outbox.erase(0, got);
        return Status::kOk;
    }
    Status Write(const std::string& bytes, int64_t) override {
        board_.Take(bytes);
        return Status::kOk;
    }
    std::string Why() const override { return {}; }

private:
    InProcessBoard& board_;
};

std::unique_ptr<RspStream> InProcessBoard::Connect() {
    return std::make_unique<Stream>(*this);
}

void InProcessBoard::Take(const std::string& bytes) {
    for (char byte : bytes) {
        switch (reader_.Feed(byte)) {
        case FrameReader::Event::kNone:
            break;
        case FrameReader::Event::kByte:
            // '+' and '-' acknowledge the board's replies; the interrupt
            // byte reaches a target that runs.
            if (byte == kInterrupt[0]) {
                // The interrupt is recorded even when the target is halted, but only a running one
                // answers it.
                requests_.push_back(kInterrupt);
                if (running_) {
                    Request(kInterrupt);
                }
            }
            break;
        case FrameReader::Event::kBadChecksum:
            outbox_ += '-';
            break;
        case FrameReader::Event::kPacket:
            // noAck_ changes only inside Request, so QStartNoAckMode itself is still acknowledged.
            if (!noAck_) {
                outbox_ += '+';
            }
            requests_.push_back(reader_.Payload());
            Request(reader_.Payload());
            break;
        }
    }
}

void InProcessBoard::Request(const std::string& request) {
    std::optional<std::vector<std::string>> scripted = script_ ? script_(request) : std::nullopt;
    std::vector<std::string> replies = scripted ? *scripted : stub_.Answer(request);
    // A step answered with "T05" leaves the target halted; a continue with no stop among its
    // replies leaves it running until an interrupt or StopsByItself.
    if (IsContinue(request) || IsStep(request)) {
        running_ = !HoldsStop(replies);
    } else if (request == kInterrupt) {
        running_ = running_ && !HoldsStop(replies);
    } else if (request[0] == 'D') {
        running_ = true;
    }
    for (const std::string& reply : replies) {
        outbox_ += FakeGdbStub::Frame(reply);
    }
    // A script that answers anything but OK keeps acknowledgements on.
    if (request == "QStartNoAckMode" && !replies.empty() && replies.back() == "OK") {
        noAck_ = true;
    }
}

void InProcessBoard::StopsByItself(const std::string& reply) {
    running_ = false;
    outbox_ += FakeGdbStub::Frame(reply);
}
