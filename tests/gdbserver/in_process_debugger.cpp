/*
 * Plays the debugger's end of a GDB remote connection in process, and hands prepared connections
 * to a server. Send and SendRaw queue what the server will read; what the server writes is cut
 * into packets that wait for Take or TakeFirst. Reads do not block, so an empty queue is reported
 * as a timeout or, in the end, as a closed connection.
 */
#include "in_process_debugger.h"

#include "real/fake_gdb_stub.h"

#include <algorithm>
#include <cstring>

class InProcessDebugger::Stream : public RspStream {
public:
    explicit Stream(InProcessDebugger& debugger) : debugger_(debugger) {}

    Status Read(char* buffer, size_t capacity, size_t& got, int64_t) override {
        std::deque<std::string>& outbox = debugger_.outbox_;
        if (outbox.empty()) {
            // Queued bytes are delivered before closing_ takes effect. Otherwise kPatience empty
            // reads in a row time out and the next one closes, which ends a server loop that would
            // wait forever.
            bool gone = debugger_.closing_ || ++debugger_.emptyReads_ > kPatience;
            return gone ? Status::kClosed : Status::kTimeout;
        }
        debugger_.emptyReads_ = 0;
        std::string& next = outbox.front();
        // One read takes from one entry only: with a capacity of 4, "$g#67" arrives as "$g#6" and
        // then "7".
        got = std::min(capacity, next.size());
        std::memcpy(buffer, next.data(), got);
        next.erase(0, got);
        if (next.empty()) {
            outbox.pop_front();
        }
        return Status::kOk;
    }
    Status Write(const std::string& bytes, int64_t) override {
        debugger_.Take(bytes);
        return Status::kOk;
    }
    std::string Why() const override { return {}; }

private:
    InProcessDebugger& debugger_;
};

std::unique_ptr<RspStream> InProcessDebugger::Connect() {
    return std::make_unique<Stream>(*this);
}

void InProcessDebugger::Send(const std::string& payload) {
    outbox_.push_back(FakeGdbStub::Frame(payload));
}

void InProcessDebugger::SendRaw(const std::string& bytes) {
    // An empty entry would make Read report success with no bytes.
    if (!bytes.empty()) {
        outbox_.push_back(bytes);
    }
}

std::vector<std::string> InProcessDebugger::Take() {
    std::vector<std::string> packets(packets_.begin(), packets_.end());
    packets_.clear();
    return packets;
}

std::optional<std::string> InProcessDebugger::TakeFirst() {
    if (packets_.empty()) {
        return std::nullopt;
    }
    std::string packet = std::move(packets_.front());
    packets_.pop_front();
    return packet;
}

void InProcessDebugger::Take(const std::string& bytes) {
    for (char byte : bytes) {
        switch (reader_.Feed(byte)) {
        case FrameReader::Event::kNone:
            break;
        case FrameReader::Event::kByte:
            acks_ += byte;
            break;
        case FrameReader::Event::kBadChecksum:
            // The marker takes the packet's place in the order received; nothing is sent back for
            // it.
            packets_.push_back(kBadChecksum);
            break;
        case FrameReader::Event::kPacket:
            // The acknowledgement comes before anything else the debugger sends.
            if (!noAck_) {
                outbox_.push_front("+");
            }
            packets_.push_back(reader_.Payload());
            break;
        }
    }
}

// Returns at once, whatever the time limit, with the connections in their queued order; null means
// that none is left, and the error text stays untouched.
std::unique_ptr<RspStream> InProcessNewcomers::Accept(int64_t, std::string&) {
    if (arriving_.empty()) {
        return nullptr;
    }
    std::unique_ptr<RspStream> stream = std::move(arriving_.front());
    arriving_.pop_front();
    return stream;
}
