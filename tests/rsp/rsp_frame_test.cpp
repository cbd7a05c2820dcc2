// The wire form: what the decoder makes of every kind of byte sequence, its
// bounds, and packets framed by this side decoded back unchanged.
#include "rsp/rsp_frame.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using Event = RspDecoder::Event;

// "$raw#cc" with the checksum computed here, independently of the code.
std::string Packet(const std::string& raw) {
    // For "OK" the sum is 0x4F + 0x4B = 0x9A, which gives "$OK#9a". The cast makes each byte count
    // as 0 to 255 whether or not char is signed.
    unsigned sum = 0;
    for (char c : raw) {
        sum += static_cast<unsigned char>(c);
    }
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x", sum % 256);
    return "$" + raw + "#" + digits;
}

std::string Repeat(const std::string& text, size_t times) {
    std::string repeated;
    for (size_t i = 0; i < times; ++i) {
        repeated += text;
    }
    return repeated;
}

// Feeds `bytes` and returns every event that is not kNone.
std::vector<Event> Events(RspDecoder& decoder, const std::string& bytes) {
    std::vector<Event> events;
    // The decoder keeps its state between calls, so a packet may be split over several calls with
    // the same decoder.
    for (char c : bytes) {
        Event event = decoder.Feed(c);
        if (event != Event::kNone) {
            events.push_back(event);
        }
    }
    return events;
}

// An escape is } followed by the byte XOR 0x20, so 0x03 stands for # (0x23) and ] for } itself. A
// run length is * followed by a character whose code less 29 says how many more copies follow. A
// space (32) adds three, so "0* " is "0000", and ~ (126) adds 97, which makes 98 in all.
TEST(RspDecoder, EveryKindOfInput) {
    struct Case {
        const char* what;
        std::string bytes;
        Event event;
        std::string payload; // for kPacket
    } cases[] = {
        {"a packet", "$OK#9a", Event::kPacket, "OK"},
        {"upper-case checksum digits", "$OK#9A", Event::kPacket, "OK"},
        {"an empty packet", "$#00", Event::kPacket, ""},
        {"escapes", Packet("a}\x03}\x04}]}\x0a"), Event::kPacket, "a#$}*"},
        {"a run length", Packet("0* 1*!"), Event::kPacket, "000011111"},
        {"a run length after an escape", Packet("}\x03* "), Event::kPacket, "####"},
        {"the longest run length", Packet("x*~"), Event::kPacket, std::string(98, 'x')},
        {"a checksum that does not match", "$OK#00", Event::kBadChecksum, ""},
        {"a checksum that is not hex", "$OK#zz", Event::kBadChecksum, ""},
        {"a packet start inside a packet", "$OK$", Event::kMalformed, ""},
        {"an escape at the end", Packet("ab}"), Event::kMalformed, ""},
        {"a run length first", Packet("* 0"), Event::kMalformed, ""},
        {"a run length at the end", Packet("0*"), Event::kMalformed, ""},
        {"a run length below the printable range", Packet("0*\x1f"), Event::kMalformed, ""},
        {"a run length above it", Packet("0*\x7f"), Event::kMalformed, ""},
        {"an acknowledgement", "+", Event::kAck, ""},
        {"a negative acknowledgement", "-", Event::kNak, ""},
        {"the interrupt byte", "\x03", Event::kInterrupt, ""},
        {"a stray byte", "x", Event::kStray, ""},
    };
    for (const Case& c : cases) {
        RspDecoder decoder(rsp::kDefaultMaxPayload);
        std::vector<Event> events = Events(decoder, c.bytes);
        // This must stop the case, because events[0] is read next. Exactly one event also means
        // that the bytes of a broken packet raise nothing beyond the error.
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0], c.event) << c.what;
        // This holds for failures too: in "$OK$" the second $ ends the packet as malformed and
        // does not open a new one.
        EXPECT_FALSE(decoder.InPacket()) << c.what;
        if (c.event == Event::kPacket) {
            EXPECT_EQ(decoder.Payload(), c.payload) << c.what;
        }
    }
}

// The bound of 16 applies to the bytes between $ and # and again to the decoded payload. A comma
// is 44, so "a*," adds 44 - 29 = 15 copies and just fits, while "a*-" adds 16 and makes 17. Eight
// escaped pairs are 16 raw bytes but only 8 decoded ones.
TEST(RspDecoder, PacketsAreBoundedBeforeAndAfterDecoding) {
    constexpr size_t kBound = 16;
    struct Case {
        const char* what;
        std::string bytes;
        Event event;
    } cases[] = {
        {"raw bytes at the bound", Packet(std::string(kBound, 'a')), Event::kPacket},
        {"raw bytes beyond it", Packet(std::string(kBound + 1, 'a')), Event::kTooLong},
        {"a run length up to the bound", Packet("a*,"), Event::kPacket}, // 1 + 15
        {"a run length beyond it", Packet("a*-"), Event::kTooLong},      // 1 + 16
        {"escaped bytes count once decoded", Packet(Repeat("}]", kBound / 2)), Event::kPacket},
    };
    for (const Case& c : cases) {
        RspDecoder decoder(kBound);
        std::vector<Event> events = Events(decoder, c.bytes);
        // Only the first event is compared, so bytes left over after an early kTooLong may raise
        // more events without failing the case.
        ASSERT_FALSE(events.empty()) << c.what;
        EXPECT_EQ(events[0], c.event) << c.what;
        // Both buffers must stay within the bound even when the packet was refused.
        EXPECT_LE(decoder.Raw().size(), kBound) << c.what;
        EXPECT_LE(decoder.Payload().size(), kBound) << c.what;
    }
}

TEST(RspDecoder, KeepsGoingAfterEachEventAndTellsWhenAPacketIsOpen) {
    RspDecoder decoder(rsp::kDefaultMaxPayload);
    EXPECT_EQ(Events(decoder, "+$OK#00-"),
              (std::vector<Event>{Event::kAck, Event::kBadChecksum, Event::kNak}));
    // Half a packet raises no event but leaves the packet open. The next call completes it: 0x53 +
    // 0x30 + 0x35 = 0xB8, the checksum over both halves.
    EXPECT_EQ(Events(decoder, "$S0"), std::vector<Event>{});
    EXPECT_TRUE(decoder.InPacket());
    EXPECT_EQ(Events(decoder, "5#b8"), std::vector<Event>{Event::kPacket});
    EXPECT_EQ(decoder.Payload(), "S05");
    EXPECT_FALSE(decoder.InPacket());
}

TEST(RspFrame, EveryByteValueDecodesBackUnchanged) {
    std::string payload;
    // The counter is an int because an eight-bit one could never reach 256 and end the loop.
    for (int c = 0; c < 256; ++c) {
        payload += static_cast<char>(c);
    }
    std::string framed = RspFrame(payload);
    // Strips the $ in front and the # with two digits behind, four characters in all: "$OK#9a"
    // leaves "OK".
    std::string raw = framed.substr(1, framed.size() - 4);
    // Packet recomputes the checksum over the escaped bytes, so this fails if RspFrame summed the
    // payload before escaping it.
    EXPECT_EQ(framed, Packet(raw));
    EXPECT_EQ(raw.find_first_of("$#"), std::string::npos) << "delimiters inside a packet are escaped";
    RspDecoder decoder(rsp::kDefaultMaxPayload);
    EXPECT_EQ(Events(decoder, framed), std::vector<Event>{Event::kPacket});
    EXPECT_EQ(decoder.Payload(), payload);
    EXPECT_EQ(RspFrame("OK"), "$OK#9a");
}

} // namespace
