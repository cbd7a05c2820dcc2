// One side of a GDB remote-protocol connection, the same for a client (to a
// target's server) and for a server (to GDB): packets framed and checked,
// acknowledged or not (no-acknowledgement mode), sent again when the peer
// asks, the interrupt byte both ways, a bound on every packet and a deadline
// on every wait. Every failure is one line in its own words, naming the peer.
//
// What real peers do and this side accepts: a '+' twice or where none is due
// (dropped), a packet in place of the '+' that was due (it stands for the '+'
// and is kept for the next Receive), and a '-' while a '+' is due (the packet
// is sent again, at most kMaxResends times).
#pragma once

#include "rsp/rsp_frame.h"
#include "rsp/rsp_stream.h"

#include <deque>
#include <memory>
#include <string>

struct RspSettings {
    unsigned timeoutMs = 3000; // the longest wait for a reply, or for the rest of a packet
    size_t maxPayload = rsp::kDefaultMaxPayload;
    std::string peer = "the server"; // the other side, as messages name it
};

class RspEndpoint {
public:
    static constexpr unsigned kMaxResends = 3;

    RspEndpoint(std::unique_ptr<RspStream> stream, const RspSettings& settings);

    // Sends a packet and, with acknowledgements on, waits for its '+'.
    bool Send(const std::string& payload, std::string& error);
    // Sends a packet without waiting: its '+' is taken by the next Receive.
    bool Post(const std::string& payload, std::string& error);
    bool SendInterrupt(std::string& error);

    enum class Got { kNothing, kPacket, kInterrupt };
    // The next packet or interrupt byte that begins by `deadline`, or
    // kNothing. A packet that has begun gets the timeout to end.
    bool Receive(int64_t deadline, Got& got, std::string& payload, std::string& error);
    // The next packet, due by `deadline`: nothing by then is an error, and so
    // is an interrupt byte.
    bool ReceivePacket(int64_t deadline, std::string& payload, std::string& error);

    // Acknowledgements off (after a "QStartNoAckMode" exchange) or on.
    void SetNoAck(bool noAck) { noAck_ = noAck; }
    bool NoAck() const { return noAck_; }
    const RspSettings& Settings() const { return settings_; }
    // Now plus the timeout: when a reply to what was just sent is due.
    int64_t ReplyDeadline() const { return RspNowMs() + settings_.timeoutMs; }

private:
    bool Write(const std::string& bytes, std::string& error);
    // The next event of the decoder; kNone when nothing began by `deadline`.
    bool Next(int64_t deadline, RspDecoder::Event& event, std::string& error);
    // Events up to the next packet or interrupt byte (or, `untilAck`, up to the
    // '+' that is due: kNothing), answering the rest.
    bool Pump(int64_t deadline, bool untilAck, Got& got, std::string& payload, std::string& error);
    bool Resend(std::string& error);
    bool RejectBadChecksum(std::string& error);
    std::string NoReply() const;

    std::unique_ptr<RspStream> stream_;
    RspSettings settings_;
    RspDecoder decoder_;
    std::string input_; // bytes read and not yet decoded, from inputAt_ on
    size_t inputAt_ = 0;
    int64_t packetDeadline_ = 0;
    bool noAck_ = false;
    bool awaitingAck_ = false;
    std::string lastFrame_;
    std::string lastSent_; // for messages: what was sent last
    unsigned resends_ = 0;
    unsigned badChecksums_ = 0;
    // What came while a '+' was awaited, in order.
    std::deque<std::pair<Got, std::string>> kept_;
};
