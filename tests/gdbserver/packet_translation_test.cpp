// Packets on their way through the server once the tasks are the threads:
// thread ids read, stop replies naming the running task, resumes without a
// thread, and what negotiation keeps on each side.
#include "feature_negotiation.h"
#include "packet_translation.h"

#include <gtest/gtest.h>

namespace {

// Ids are hex, so "p1.a" is thread 10 of process 1, and a process alone means all its threads.
// Nine digits do not fit 32 bits, and -1 is the only negative number allowed. The id is 0 for
// every kind but kOne.
TEST(PacketTranslation, ThreadIdsInEveryFormTheDebuggerWrites) {
    struct Case {
        const char* text;
        ThreadId::Kind kind;
        uint32_t id;
    } cases[] = {
        {"0", ThreadId::kAny, 0},     {"-1", ThreadId::kAll, 0},    {"1f", ThreadId::kOne, 0x1f},
        {"p1.a", ThreadId::kOne, 10}, {"p1.-1", ThreadId::kAll, 0}, {"p1", ThreadId::kAll, 0},
        {"", ThreadId::kBad, 0},      {"x", ThreadId::kBad, 0},     {"123456789", ThreadId::kBad, 0},
        {"-2", ThreadId::kBad, 0},
    };
    for (const Case& c : cases) {
        ThreadId parsed = ParseThreadId(c.text);
        EXPECT_EQ(parsed.kind, c.kind) << c.text;
        EXPECT_EQ(parsed.id, c.id) << c.text;
    }
}

// The task's id goes right behind the signal, an 'S' reply becoming a 'T' one to hold it. The
// target's own thread field is dropped wherever it stood, and the other fields keep their order.
// In "T0520:12345678" the signal is 05 and a field named 20 follows without a separator. Exits,
// other replies and malformed stops pass unchanged.
TEST(PacketTranslation, StopRepliesNameTheRunningTask) {
    struct Case {
        const char* reply;
        const char* named; // with thread 0x1c
    } cases[] = {
        {"S05", "T05thread:1c;"},
        {"T05", "T05thread:1c;"},
        {"T05thread:01;", "T05thread:1c;"},
        {"T02thread:p01.01;core:0;", "T02thread:1c;core:0;"},
        {"T05swbreak:;thread:01;watch:20000000;", "T05thread:1c;swbreak:;watch:20000000;"},
        {"T0520:12345678;thread:1", "T05thread:1c;20:12345678;"},
        {"W00", "W00"},
        {"OK", "OK"},
        {"S05extra", "S05extra"},
        {"Tzz", "Tzz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameStopThread(c.reply, 0x1c), c.named) << c.reply;
    }
    EXPECT_EQ(StopSignal("T02thread:1;"), 2);
    EXPECT_EQ(StopSignal("W00"), -1);
}

// The target has one processor, so only the first action is kept and its thread is dropped:
// "vCont;s:5;c", a step of thread 5 while the others continue, becomes a plain step. A signal or
// an address range stays with its action, and the older resume packets pass unchanged.
TEST(PacketTranslation, AResumeActsOnTheProcessorWithoutAThread) {
    struct Case {
        const char* request;
        const char* forTarget;
    } cases[] = {
        {"vCont;c", "vCont;c"},
        {"vCont;s:5;c", "vCont;s"},
        {"vCont;c:-1", "vCont;c"},
        {"vCont;C05:3;c", "vCont;C05"},
        {"vCont;r100,120:4;c", "vCont;r100,120"},
        {"c", "c"},
        {"s2000", "s2000"},
        {"C05", "C05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResumeForTarget(c.request), c.forTarget) << c.request;
    }
}

TEST(PacketTranslation, ConsoleOutputIsAnOAndHexDigits) {
    EXPECT_TRUE(IsConsoleOutput("O48690a"));
    // "OK" and "Ozz" have characters that are not hex digits, "O" carries nothing, and "O4" is
    // half a byte.
    for (const char* reply : {"OK", "O", "O4", "Ozz", "T05"}) {
        EXPECT_FALSE(IsConsoleOutput(reply)) << reply;
    }
}

TEST(FeatureNegotiation, EachSideHearsWhatWorksThroughTheServer) {
    // The features about processes, forks and thread events are held back from the target. If none
    // remains, the colon goes too.
    EXPECT_EQ(SupportedRequestForTarget("qSupported:multiprocess+;swbreak+;hwbreak+;qRelocInsn+;fork-events+;"
                                        "vContSupported+;QThreadEvents+;no-resumed+;xmlRegisters=i386"),
              "qSupported:swbreak+;hwbreak+;vContSupported+;xmlRegisters=i386");
    EXPECT_EQ(SupportedRequestForTarget("qSupported"), "qSupported");
    EXPECT_EQ(SupportedRequestForTarget("qSupported:multiprocess+"), "qSupported");

    // The packet size is the one passed in, 0x800 written as hex, and not the target's 1000. The
    // no-ack mode and the thread list are offered by the server itself, so they are there even
    // when the target's reply is empty, and the target's own entries for them are not repeated.
    EXPECT_EQ(
        SupportedReplyForClient("PacketSize=1000;qXfer:features:read+;vContSupported+;multiprocess+;"
                                "QNonStop+;qXfer:threads:read+;QStartNoAckMode+;swbreak-",
                                0x800),
        "PacketSize=800;QStartNoAckMode+;qXfer:threads:read+;qXfer:features:read+;vContSupported+;swbreak-");
    EXPECT_EQ(SupportedReplyForClient("", 0x100), "PacketSize=100;QStartNoAckMode+;qXfer:threads:read+");
    // Only a '+' counts as an offer; the name with a '-' is a refusal.
    EXPECT_TRUE(OffersNoAck("PacketSize=1000;QStartNoAckMode+"));
    EXPECT_FALSE(OffersNoAck("PacketSize=1000;QStartNoAckMode-"));
}

} // namespace
