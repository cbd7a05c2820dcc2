/*
 * Runs the packet exchange over one stream. Post frames an outgoing payload and remembers the
 * frame for resending; incoming bytes pass through Next into the decoder, and Pump turns the
 * decoder's events into answers, errors or results. Send and Receive both rely on Pump, so what
 * arrives while Send waits for its '+' is put in kept_, and Receive empties that queue before it
 * reads anything new.
 */
#include "rsp/rsp_endpoint.h"

#include "rsp/rsp_text.h"

namespace {
constexpr size_t kReadChunk = 4096;
} // namespace

RspEndpoint::RspEndpoint(std::unique_ptr<RspStream> stream, const RspSettings& settings)
    : stream_(std::move(stream)), settings_(settings), decoder_(settings.maxPayload) {}

std::string RspEndpoint::NoReply() const {
    std::string error = "no reply within " + std::to_string(settings_.timeoutMs) + " ms";
    return lastSent_.empty() ? error : error + " to " + lastSent_;
}

bool RspEndpoint::Write(const std::string& bytes, std::string& error) {
    switch (stream_->Write(bytes, ReplyDeadline())) {
    case RspStream::Status::kOk:
        return true;
    case RspStream::Status::kTimeout:
        error =
            settings_.peer + " took nothing sent to it within " + std::to_string(settings_.timeoutMs) + " ms";
        return false;
    case RspStream::Status::kClosed:
        error = "connection closed by " + settings_.peer;
        return false;
    case RspStream::Status::kFailed:
        break;
    }
    error = "connection to " + settings_.peer + " lost: " + stream_->Why();
    return false;
}

// Sets the state of the packet before writing it, because a later '-' is answered from lastFrame_
// alone. One frame is remembered, so another Post replaces the packet that can be sent again.
bool RspEndpoint::Post(const std::string& payload, std::string& error) {
    lastFrame_ = RspFrame(payload);
    lastSent_ = "'" + Shown(payload) + "'";
    resends_ = 0;
    awaitingAck_ = !noAck_;
    return Write(lastFrame_, error);
}

bool RspEndpoint::SendInterrupt(std::string& error) {
    lastSent_ = "the interrupt";
    return Write(std::string(1, rsp::kInterrupt), error);
}

bool RspEndpoint::Send(const std::string& payload, std::string& error) {
    if (!Post(payload, error)) {
        return false;
    }
    // One deadline covers the whole wait: an interrupt byte or a resend on the way does not
    // restart it.
    int64_t deadline = ReplyDeadline();
    while (awaitingAck_) {
        Got got = Got::kNothing;
        std::string kept;
        if (!Pump(deadline, true, got, kept, error)) {
            return false;
        }
        // Pump reports kNothing in two cases: it took the '+' and cleared awaitingAck_, or the
        // deadline passed with the flag still set. Only the second is an error.
        if (got == Got::kNothing && awaitingAck_) {
            error = NoReply();
            return false;
        }
        // An interrupt is dropped when the last kept entry is one too, so a peer that repeats 0x03
        // during the wait adds a single entry.
        bool repeatedInterrupt = got == Got::kInterrupt && !kept_.empty() && kept_.back().first == got;
        if (got != Got::kNothing && !repeatedInterrupt) {
            kept_.emplace_back(got, std::move(kept));
        }
    }
    return true;
}

bool RspEndpoint::Receive(int64_t deadline, Got& got, std::string& payload, std::string& error) {
    // Kept entries came earlier on the wire than anything still unread, so they go out first, even
    // when `deadline` has already passed.
    if (!kept_.empty()) {
        got = kept_.front().first;
        payload = std::move(kept_.front().second);
        kept_.pop_front();
        return true;
    }
    return Pump(deadline, false, got, payload, error);
}

bool RspEndpoint::ReceivePacket(int64_t deadline, std::string& payload, std::string& error) {
    Got got = Got::kNothing;
    if (!Receive(deadline, got, payload, error)) {
        return false;
    }
    if (got == Got::kNothing) {
        error = NoReply();
        return false;
    }
    if (got == Got::kInterrupt) {
        error = "unexpected interrupt byte from " + settings_.peer;
        return false;
    }
    return true;
}

// Uses up the bytes already read before it touches the stream. One read may hold several events,
// as in "+$OK#9a", so the rest stays in input_ from inputAt_ on for the next call.
bool RspEndpoint::Next(int64_t deadline, RspDecoder::Event& event, std::string& error) {
    while (true) {
        while (inputAt_ < input_.size()) {
            bool began = !decoder_.InPacket();
            event = decoder_.Feed(input_[inputAt_++]);
            if (began && decoder_.InPacket()) {
                // The later of the two times counts. With a timeout of 3000 ms, a packet that
                // begins 400 ms into a 500 ms wait may end as late as 3400 ms; in a 10000 ms wait
                // it keeps the full 10000.
                int64_t due = ReplyDeadline();
                packetDeadline_ = due > deadline ? due : deadline;
            }
            if (event != RspDecoder::Event::kNone) {
                return true;
            }
        }
        char chunk[kReadChunk];
        size_t got = 0;
        switch (stream_->Read(chunk, sizeof chunk, got, decoder_.InPacket() ? packetDeadline_ : deadline)) {
        case RspStream::Status::kOk:
            input_.assign(chunk, got);
            inputAt_ = 0;
            continue;
        case RspStream::Status::kTimeout:
            // Silence between packets is a normal result, passed on as kNone; silence inside a
            // packet is an error.
            if (decoder_.InPacket()) {
                error = NoReply() + ": a packet from " + settings_.peer + " broke off after " +
                        std::to_string(decoder_.Raw().size()) + " bytes";
                return false;
            }
            event = RspDecoder::Event::kNone;
            return true;
        case RspStream::Status::kClosed:
            error = "connection closed by " + settings_.peer;
            return false;
        case RspStream::Status::kFailed:
            error = "connection to " + settings_.peer + " lost: " + stream_->Why();
            return false;
        }
    }
}

bool RspEndpoint::Resend(std::string& error) {
    // Counts the '-' answers to the current packet: the first three each cause a resend, the
    // fourth gives up and reports 4 refusals. Post starts the count again.
    if (++resends_ > kMaxResends) {
        error =
            settings_.peer + " refused the packet " + lastSent_ + " " + std::to_string(resends_) + " times";
        return false;
    }
    return Write(lastFrame_, error);
}

bool RspEndpoint::RejectBadChecksum(std::string& error) {
    std::string what = "bad checksum in ";
    // In no-acknowledgement mode there is no '-' to ask for the packet again, so the first bad
    // checksum is final. Otherwise three in a row are answered with '-' and the fourth ends in an
    // error.
    if (noAck_) {
        error = what + "a packet from " + settings_.peer + ": '" + Shown(decoder_.Raw()) + "'";
        return false;
    }
    if (++badChecksums_ > kMaxResends) {
        error = what + std::to_string(badChecksums_) + " packets in a row from " + settings_.peer;
        return false;
    }
    return Write(std::string(1, rsp::kNak), error);
}

// Returns false only with `error` set; a deadline that passes quietly is true with kNothing.
// `payload` is written only when a packet came.
bool RspEndpoint::Pump(int64_t deadline, bool untilAck, Got& got, std::string& payload, std::string& error) {
    using Event = RspDecoder::Event;
    while (true) {
        Event event = Event::kNone;
        if (!Next(deadline, event, error)) {
            return false;
        }
        switch (event) {
        case Event::kNone:
            got = Got::kNothing;
            return true;
        case Event::kAck:
            // A due '+' ends the wait only for Send. Under Receive it settles an earlier Post and
            // reading goes on.
            if (untilAck && awaitingAck_) {
                awaitingAck_ = false;
                got = Got::kNothing;
                return true;
            }
            awaitingAck_ = false;
            continue;
        case Event::kNak:
            // A '-' with nothing due is ignored. After a resend awaitingAck_ stays set, as the new
            // copy needs its own '+'.
            if (awaitingAck_ && !Resend(error)) {
                return false;
            }
            continue;
        case Event::kPacket:
            // The peer got what we sent, whether or not its '+' came.
            awaitingAck_ = false;
            badChecksums_ = 0;
            // The '+' is written before the payload is handed over, so on the wire it comes ahead
            // of any reply the caller then sends.
            if (!noAck_ && !Write(std::string(1, rsp::kAck), error)) {
                return false;
            }
            got = Got::kPacket;
            payload = decoder_.Payload();
            return true;
        case Event::kBadChecksum:
            if (!RejectBadChecksum(error)) {
                return false;
            }
            continue;
        case Event::kInterrupt:
            got = Got::kInterrupt;
            return true;
        // This case and the two below end the call at once, even with acknowledgements on: no '-'
        // is sent for them.
        case Event::kTooLong:
            error = "packet too long: " + settings_.peer + " sent more than " +
                    std::to_string(decoder_.MaxPayload()) + " bytes";
            return false;
        case Event::kMalformed:
            error = "malformed packet from " + settings_.peer + ": '" + Shown(decoder_.Raw()) + "'";
            return false;
        case Event::kStray:
            error = "unexpected byte '" + Shown(std::string(1, decoder_.Stray())) + "' from " +
                    settings_.peer + " outside a packet";
            return false;
        }
    }
}
