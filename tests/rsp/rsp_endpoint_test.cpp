// One endpoint of the remote protocol against a peer whose bytes the test
// writes and reads by hand over a socket pair: acknowledgements as real peers
// send them (twice, late, never, negative), no-acknowledgement mode, the
// interrupt byte both ways, and every failure in its own words within its
// deadline.
#include "rsp/rsp_endpoint.h"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned kTimeoutMs = 150;
constexpr int64_t kBoundMs = 2000; // far above the timeout, far below a hang
// How long the line must stay silent before PeerGot() takes the output as complete. It is shorter
// than kTimeoutMs, so looking at the output does not use up a whole reply timeout.
constexpr int kQuietMs = 50;

// Holds both ends of one connection: the endpoint under test owns one descriptor through its
// stream, the fixture owns the other as peer_. Everything runs on one thread, so a test queues the
// peer's answers in the socket buffer before the call that will read them.
class RspEndpointTest : public ::testing::Test {
protected:
    // May be called again within a test. It replaces both ends, so no unread bytes, pending
    // acknowledgement or mode carries over. The peer name is the one that error messages quote.
    void Open(const std::string& peerName = "the server") {
        if (peer_ >= 0) {
            close(peer_);
        }
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        peer_ = fds[1];
        RspSettings settings;
        settings.timeoutMs = kTimeoutMs;
        settings.maxPayload = kMaxPayload;
        settings.peer = peerName;
        endpoint = std::make_unique<RspEndpoint>(std::make_unique<SocketStream>(fds[0]), settings);
    }
    void SetUp() override { Open(); }
    void TearDown() override {
        if (peer_ >= 0) {
            close(peer_);
        }
    }

    // The peer's side: raw bytes out, and what arrived until it went quiet.
    void PeerSends(const std::string& bytes) {
        ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string PeerGot() {
        std::string got;
        pollfd readable{peer_, POLLIN, 0};
        // poll() returns 0 after kQuietMs without data, which ends the loop. A closed connection
        // is readable with a count of 0 and ends it through the break.
        while (poll(&readable, 1, kQuietMs) == 1) {
            char chunk[256];
            ssize_t count = read(peer_, chunk, sizeof chunk);
            if (count <= 0) {
                break;
            }
            got.append(chunk, static_cast<size_t>(count));
        }
        return got;
    }
    void PeerCloses() {
        close(peer_);
        // Marks the descriptor as closed, so that Open() and TearDown() do not close it again
        // after the number may have been reused.
        peer_ = -1;
    }

    // The next packet within the timeout, or the error.
    std::string Next() {
        std::string payload;
        std::string error;
        // The prefix lets a test check either outcome by comparing a single string.
        if (!endpoint->ReceivePacket(endpoint->ReplyDeadline(), payload, error)) {
            return "error: " + error;
        }
        return payload;
    }

    static constexpr size_t kMaxPayload = 64;
    std::unique_ptr<RspEndpoint> endpoint;

private:
    int peer_ = -1;
};

TEST_F(RspEndpointTest, ASentPacketWaitsForItsAcknowledgementAndIsSentAgainOnANak) {
    std::string error;
    // The '-' answers the first copy and the '+' the second. The checksum is the byte sum modulo
    // 256: 6d + 30 + 2c + 34 = fd in hexadecimal.
    PeerSends("-+");
    ASSERT_TRUE(endpoint->Send("m0,4", error)) << error;
    EXPECT_EQ(PeerGot(), "$m0,4#fd$m0,4#fd") << "sent again after the '-'";

    // One '-' for the first transmission and one for each of three repeats; the fourth refusal
    // ends the attempt.
    PeerSends("----");
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(endpoint->Send("?", error));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs));
    EXPECT_EQ(error, "the server refused the packet '?' 4 times");
}

TEST_F(RspEndpointTest, APostedPacketIsSentAgainWhenTheNakComesLater) {
    std::string error;
    // Post() succeeds with no answer queued, so it does not wait for the acknowledgement. The '-'
    // is left for a later Receive() to handle.
    ASSERT_TRUE(endpoint->Post("c", error)) << error;
    PeerSends("-");
    RspEndpoint::Got got = RspEndpoint::Got::kPacket;
    std::string payload;
    // Receive() repeats the packet on the '-' and then keeps waiting until its deadline. Starting
    // `got` at another value proves that kNothing was really written.
    ASSERT_TRUE(endpoint->Receive(RspNowMs() + kQuietMs, got, payload, error)) << error;
    EXPECT_EQ(got, RspEndpoint::Got::kNothing);
    EXPECT_EQ(PeerGot(), "$c#63$c#63");
    PeerSends("+$T05#b9");
    EXPECT_EQ(Next(), "T05");
}

TEST_F(RspEndpointTest, AReplyWithoutAnAcknowledgementStandsForIt) {
    std::string error;
    PeerSends("$OK#9a");
    // Send() has to read the reply to learn that the request arrived, so it must keep that packet
    // for the Next() below.
    ASSERT_TRUE(endpoint->Send("Hg0", error)) << error;
    EXPECT_EQ(Next(), "OK");
    EXPECT_EQ(PeerGot(), "$Hg0#df+") << "the reply is acknowledged";
}

TEST_F(RspEndpointTest, AcknowledgementsWhereNoneIsDueAreDropped) {
    std::string error;
    // Only the first '+' answers the request; the second comes before the reply and the last two
    // after it.
    PeerSends("++$S05#b8++");
    ASSERT_TRUE(endpoint->Send("?", error)) << error;
    EXPECT_EQ(Next(), "S05");
    PeerSends("$OK#9a");
    EXPECT_EQ(Next(), "OK") << "the '+'s after the reply are not data";
    PeerSends("-");
    RspEndpoint::Got got = RspEndpoint::Got::kPacket;
    std::string payload;
    ASSERT_TRUE(endpoint->Receive(RspNowMs() + kQuietMs, got, payload, error)) << error;
    EXPECT_EQ(got, RspEndpoint::Got::kNothing);
    EXPECT_EQ(PeerGot(), "$?#3f++") << "a '-' for a packet already acknowledged asks for nothing";
}

TEST_F(RspEndpointTest, ABadChecksumIsRefusedUntilThePeerGetsItRight) {
    // The right sum is 53 + 30 + 35 = b8, so the first copy draws a '-' and the second a '+'.
    PeerSends("$S05#00$S05#b8");
    EXPECT_EQ(Next(), "S05");
    EXPECT_EQ(PeerGot(), "-+");

    PeerSends("$S05#00$S05#00$S05#00$S05#00");
    EXPECT_EQ(Next(), "error: bad checksum in 4 packets in a row from the server");
}

TEST_F(RspEndpointTest, NoAcknowledgementModeSendsNoneAndWaitsForNone) {
    endpoint->SetNoAck(true);
    std::string error;
    ASSERT_TRUE(endpoint->Send("m0,4", error)) << error;
    PeerSends("$OK#9a+");
    EXPECT_EQ(Next(), "OK");
    EXPECT_EQ(PeerGot(), "$m0,4#fd") << "nothing but the packet";
    // Without acknowledgements there is no way to ask for a repeat, so a single bad checksum is
    // already an error, not the fourth in a row.
    PeerSends("$OK#00");
    EXPECT_EQ(Next(), "error: bad checksum in a packet from the server: 'OK'");
}

TEST_F(RspEndpointTest, TheInterruptByteBothWays) {
    std::string error;
    // The interrupt travels as one bare byte without '$' or checksum, and the call succeeds
    // although the peer never answers.
    ASSERT_TRUE(endpoint->SendInterrupt(error)) << error;
    EXPECT_EQ(PeerGot(), "\x03");

    // As a server: GDB interrupts, also while a '+' is due.
    Open("GDB");
    RspEndpoint::Got got = RspEndpoint::Got::kNothing;
    std::string payload;
    PeerSends("\x03");
    ASSERT_TRUE(endpoint->Receive(endpoint->ReplyDeadline(), got, payload, error)) << error;
    EXPECT_EQ(got, RspEndpoint::Got::kInterrupt);
    // Send() meets both interrupt bytes while looking for its '+'. It must remember them without
    // taking them for the answer, and the two merge into one event.
    PeerSends("\x03\x03+");
    ASSERT_TRUE(endpoint->Send("OK", error)) << error;
    ASSERT_TRUE(endpoint->Receive(endpoint->ReplyDeadline(), got, payload, error)) << error;
    EXPECT_EQ(got, RspEndpoint::Got::kInterrupt) << "kept while the '+' was due, once";
    ASSERT_TRUE(endpoint->Receive(RspNowMs() + kQuietMs, got, payload, error)) << error;
    EXPECT_EQ(got, RspEndpoint::Got::kNothing);
    PeerSends("\x03");
    // ReceivePacket() accepts only a packet, so the byte that Receive() reports as kInterrupt is
    // an error here.
    EXPECT_EQ(Next(), "error: unexpected interrupt byte from GDB");
}

TEST_F(RspEndpointTest, WaitsEndAtTheirDeadline) {
    RspEndpoint::Got got = RspEndpoint::Got::kPacket;
    std::string payload;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(endpoint->Receive(RspNowMs() + kQuietMs, got, payload, error)) << error;
    EXPECT_EQ(got, RspEndpoint::Got::kNothing) << "nothing by the deadline is no error";
    // Deadlines are whole milliseconds: one taken 0.9 ms into a millisecond
    // ends up to that much sooner than kQuietMs after `start`.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kQuietMs - 1));

    // A packet that began before the deadline gets the timeout to end.
    PeerSends("$S0");
    // The deadline passes after 1 ms, yet the error names the full 150 ms because the packet had
    // already begun. The 2 bytes are 'S' and '0'; the '$' is not counted.
    EXPECT_FALSE(endpoint->Receive(RspNowMs() + 1, got, payload, error));
    EXPECT_EQ(error, "no reply within 150 ms: a packet from the server broke off after 2 bytes");
}

TEST_F(RspEndpointTest, EachFailureInItsOwnWords) {
    struct Case {
        const char* what;
        std::string peer;  // bytes the peer sends after the request
        bool closes;       // and then closes the connection
        const char* error; // the whole error
    } cases[] = {
        {"silence", "", false, "no reply within 150 ms to 'g'"},
        {"silence after the '+'", "+", false, "no reply within 150 ms to 'g'"},
        {"a closed connection", "", true, "connection closed by the server"},
        {"a packet beyond the bound", "+$" + std::string(kMaxPayload + 1, '0'), false,
         "packet too long: the server sent more than 64 bytes"},
        {"a malformed packet", "+$ab}#40", false, "malformed packet from the server: 'ab}'"},
        {"a stray byte", "+\x7f", false, "unexpected byte '\\x7F' from the server outside a packet"},
    };
    // A new connection for each case keeps one failure from affecting the next. The oversized
    // packet carries 65 bytes and no '#', so it must be refused for its length before its end is
    // seen.
    for (const Case& c : cases) {
        Open();
        std::string error;
        PeerSends(c.peer);
        if (c.closes) {
            PeerCloses();
        }
        auto start = std::chrono::steady_clock::now();
        std::string payload;
        // Either call may report the failure: without a '+' it is Send(), after one it is
        // ReceivePacket(). Both silent cases expect the same text, so the request must still be
        // known once it has been acknowledged.
        bool ok =
            endpoint->Send("g", error) && endpoint->ReceivePacket(endpoint->ReplyDeadline(), payload, error);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kBoundMs)) << c.what;
    }
}

} // namespace
