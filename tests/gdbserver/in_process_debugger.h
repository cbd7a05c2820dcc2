// The debugger side of a GDB server run in process: a stream the server reads
// what the test (or a fuzz input) sends from, and writes its packets to, with
// no thread and no socket. The server's packets are decoded here
// (independently of the server's code), acknowledged as a debugger does (its
// '+' before anything else it sends, until it stops acknowledging) and kept in
// order. A read finds what was sent in order, one piece a read, else nothing
// at once; once the debugger went away, or after a long run of reads that
// found nothing (a session no one ends would spin for ever), the connection
// reads as closed.
#pragma once

#include "frame_reader.h"
#include "gdb_listener.h"
#include "rsp_stream.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InProcessDebugger {
public:
    // Reads that find nothing before the connection counts as closed.
    static constexpr unsigned kPatience = 100000;
    static constexpr char kBadChecksum[] = "<bad checksum>";

    // The connection to the debugger (it may be taken once; it must not outlive this object).
    std::unique_ptr<RspStream> Connect();

    // A packet, framed.
    void Send(const std::string& payload);
    // Bytes as they are (the interrupt byte, a malformed packet).
    void SendRaw(const std::string& bytes);
    // Acknowledgements off, as after "QStartNoAckMode".
    void StopAcknowledging() { noAck_ = true; }
    // The debugger goes away once the server has read what was sent.
    void Close() { closing_ = true; }

    // The packets the server sent and no one took yet (kBadChecksum for one
    // whose checksum did not match): all of them, or the first; and the
    // acknowledgements it sent.
    std::vector<std::string> Take();
    std::optional<std::string> TakeFirst();
    bool HasPacket() const { return !packets_.empty(); }
    const std::string& Acknowledgements() const { return acks_; }
    // The bytes sent that the server has not read yet.
    bool Pending() const { return !outbox_.empty(); }

private:
    class Stream;
    void Take(const std::string& bytes);

    std::deque<std::string> outbox_; // what the server reads next, a piece a read
    bool noAck_ = false;
    bool closing_ = false;
    unsigned emptyReads_ = 0;
    FrameReader reader_;
    std::deque<std::string> packets_;
    std::string acks_;
};

// Debuggers that arrive while one is served: the streams queued here, one an
// Accept, then none.
class InProcessNewcomers : public DebuggerSource {
public:
    void Arrive(std::unique_ptr<RspStream> stream) { arriving_.push_back(std::move(stream)); }
    std::unique_ptr<RspStream> Accept(int64_t deadline, std::string& error) override;

private:
    std::deque<std::unique_ptr<RspStream>> arriving_;
};
