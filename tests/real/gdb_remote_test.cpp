// The GDB remote client against a scripted stub: the requests it makes, what
// it does with every malformed reply, a silent stub and a lost connection.
// Every failing case must end within a bound, never hang.
#include "fake_gdb_stub.h"
#include "gdb_remote.h"
#include "real_fixture.h"

#include <chrono>
#include <map>

namespace {

// The expected error texts in the tables below spell this value out ("no reply within 200 ms to
// ..."), so changing it means changing those strings too.
constexpr unsigned kTimeoutMs = 200;
constexpr int64_t kBoundMs = 2000; // far above the timeout, far below a hang

// Whole milliseconds since `start`, with the fraction cut off: 59.9 ms counts as 59. The steady
// clock keeps the bounds valid when the system time is adjusted during a test.
int64_t Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

HostPort Loopback(const FakeGdbStub& stub) {
    return {"127.0.0.1", stub.Port()};
}

// A healthy stub with some replies replaced: request -> actions.
FakeGdbStub::Script Except(std::map<std::string, std::vector<StubAction>> replaced) {
    // The map is captured by value because the script outlives the argument it was built from. A
    // key must equal the entire request, and its actions are repeated each time that request
    // arrives. A key the client does not send is ignored without any failure, so a mistyped one
    // leaves the healthy answer in place and the case tests nothing.
    return [replaced](const std::string& request) {
        auto found = replaced.find(request);
        return found != replaced.end() ? found->second : FakeGdbStub::Healthy(request);
    };
}

// One complete healthy session. The exact request list at the end pins the order of the opening
// exchange, on which other tests here rely when they skip or count requests.
TEST(GdbRemote, OpensReadsMemoryAndTheStackPointerAndRunsForAWhile) {
    FakeGdbStub stub(FakeGdbStub::Healthy);
    GdbRemote remote(kTimeoutMs);
    std::string error;
    ASSERT_TRUE(remote.Open(Loopback(stub), error)) << error;

    uint8_t bytes[4] = {};
    EXPECT_EQ(remote.ReadMemory(0x20000010, 4, bytes, error), GdbRemote::ReadResult::kOk) << error;
    // The stub's byte at address A is A & 0xFF, so the four bytes are 10 11 12 13, which read
    // little-endian as 0x13121110.
    EXPECT_EQ(Le32(bytes), 0x13121110u);
    uint32_t sp = 0;
    std::string registers;
    ASSERT_TRUE(remote.ReadRegisters(registers, sp, error)) << error;
    EXPECT_EQ(sp, 0x12345678u);
    // The registers come back as the reply's hex text, not as decoded bytes: 17 registers of 32
    // bits at 8 digits apiece make 136 characters.
    EXPECT_EQ(registers.size(), 17u * 8);

    auto start = std::chrono::steady_clock::now();
    // The empty second argument is the condition for ending early. Without one, the run lasts its
    // full time and ends with the interrupt seen last in the list below.
    ASSERT_TRUE(remote.RunFor(60, {}, error)) << error;
    EXPECT_GE(Since(start), 60 - 1) << "the clock counts whole milliseconds";

    std::vector<std::string> expected = {
        "\x03", "qSupported:swbreak+;hwbreak+", "?", "vCont?", "m20000010,4", "g", "vCont;c", "\x03"};
    EXPECT_EQ(stub.Requests(), expected) << "an interrupt first, in case the target runs";
    EXPECT_FALSE(remote.WasRunning()) << "the first interrupt found it halted";
}

// Reads are split so that every reply fits the smaller of the server's
// packet size and our own bound.
TEST(GdbRemote, LongReadsAreSplitToThePacketSize) {
    // The packet size is hexadecimal and counts the four framing bytes '$', '#' and two checksum
    // digits, and a data byte takes two hex digits. So 0x14 = 20 gives (20 - 4) / 2 = 8 bytes a
    // read, and the default of 400 gives (400 - 4) / 2 = 198 = 0xc6. With the size above the
    // bound, reads stop at 0x2000 = 8192 bytes: 40000 is four of those plus 7232 = 0x1c40.
    struct Case {
        const char* what;
        std::string features;
        uint32_t length;
        std::vector<std::string> reads;
    } cases[] = {
        {"a small packet size", "PacketSize=14", 12, {"m100,8", "m108,4"}}, // 20 bytes a packet
        {"a packet size above our bound",
         "PacketSize=20000",
         40000,
         {"m100,2000", "m2100,2000", "m4100,2000", "m6100,2000", "m8100,1c40"}},
        {"no packet size", "swbreak+", 400, {"m100,c6", "m1c6,c6", "m28c,4"}}, // 400 bytes a packet
    };
    for (const Case& c : cases) {
        FakeGdbStub stub(Except({{"qSupported:swbreak+;hwbreak+", {StubAction::Reply(c.features)}}}));
        GdbRemote remote(kTimeoutMs);
        std::string error;
        ASSERT_TRUE(remote.Open(Loopback(stub), error)) << c.what << ": " << error;
        std::vector<uint8_t> bytes(c.length);
        ASSERT_EQ(remote.ReadMemory(0x100, c.length, bytes.data(), error), GdbRemote::ReadResult::kOk)
            << c.what << ": " << error;
        // Checks that the pieces land at their own offsets. The pattern repeats after 256 bytes,
        // so it would not notice two swapped pieces of 0x2000 bytes; the small pieces of the first
        // and third case, and the request list below, cover that.
        for (uint32_t i = 0; i < c.length; ++i) {
            ASSERT_EQ(bytes[i], (0x100 + i) & 0xFF) << c.what << " at " << i;
        }
        std::vector<std::string> requests = stub.Requests();
        // The first four requests are the opening exchange: the interrupt, qSupported, '?' and
        // 'vCont?'. One more request in Open would shift this slice.
        EXPECT_EQ(std::vector<std::string>(requests.begin() + 4, requests.end()), c.reads) << c.what;
    }
}

TEST(GdbRemote, ContinuesWithVContOrC) {
    // The replies are a server that offers vCont with continue, one that offers vCont for steps
    // alone, and one that does not know vCont (an empty reply). The last two must fall back to the
    // plain 'c'.
    for (const char* vCont : {"vCont;c;C;s;S", "vCont;s;S", ""}) {
        FakeGdbStub stub(Except({{"vCont?", {StubAction::Reply(vCont)}}}));
        GdbRemote remote(kTimeoutMs);
        std::string error;
        ASSERT_TRUE(remote.Open(Loopback(stub), error)) << vCont << ": " << error;
        ASSERT_TRUE(remote.RunFor(1, {}, error)) << vCont << ": " << error;
        std::vector<std::string> requests = stub.Requests();
        // The search is case-sensitive, so ";C" (continue with a signal) does not count as an
        // offer of ";c".
        std::string resume = std::string(vCont).find(";c") != std::string::npos ? "vCont;c" : "c";
        // The run ends with the interrupt as the last request, so the resume is the one before it.
        // With fewer than two requests, at() throws and fails the test instead of reading out of
        // bounds.
        EXPECT_EQ(requests.at(requests.size() - 2), resume) << vCont;
    }
}

// Write watchpoints: taken, missing (an empty reply), refused or garbage;
// and a step, by vCont where the server offers it.
TEST(GdbRemote, WatchpointRepliesAndSteps) {
    // An error code counts as unsupported, just like an empty reply, so a caller can tell a server
    // without watchpoints from a broken session. Text that merely begins with "OK" is still
    // garbage.
    const struct {
        const char* reply;
        GdbRemote::WatchResult result;
    } cases[] = {
        {"OK", GdbRemote::WatchResult::kOk},
        {"", GdbRemote::WatchResult::kUnsupported},
        {"E01", GdbRemote::WatchResult::kUnsupported},
        {"OKAY", GdbRemote::WatchResult::kFailed},
    };
    for (const auto& c : cases) {
        // 'Z2' sets a write watchpoint and 'z2' removes it; the address and the length follow in
        // hex without a 0x prefix. The key has to match the arguments of the call below exactly.
        FakeGdbStub stub(Except({{"Z2,20000162,2", {StubAction::Reply(c.reply)}}}));
        GdbRemote remote(kTimeoutMs);
        std::string error;
        ASSERT_TRUE(remote.Open(Loopback(stub), error)) << error;
        std::string reply;
        EXPECT_EQ(remote.WriteWatchpoint(true, 0x20000162, 2, reply, error), c.result)
            << "'" << c.reply << "'";
        // The server's own words are handed back for each outcome, including refusal and garbage,
        // not just the result code.
        EXPECT_EQ(reply, c.reply);
        if (c.result == GdbRemote::WatchResult::kFailed) {
            EXPECT_NE(error.find("garbage"), std::string::npos) << error;
        }
    }
    // The second half steps first and then removes a watchpoint. The step has to consume its stop
    // reply "T05thread:01;", or the removal would read that in place of its own "OK".
    FakeGdbStub stub(Except(
        {{"vCont;s", {StubAction::Reply("T05thread:01;")}}, {"z2,20000162,2", {StubAction::Reply("OK")}}}));
    GdbRemote remote(kTimeoutMs);
    std::string error;
    ASSERT_TRUE(remote.Open(Loopback(stub), error)) << error;
    EXPECT_TRUE(remote.StepInstruction(error)) << error;
    std::string reply;
    EXPECT_EQ(remote.WriteWatchpoint(false, 0x20000162, 2, reply, error), GdbRemote::WatchResult::kOk);
    std::vector<std::string> requests = stub.Requests();
    EXPECT_EQ(std::vector<std::string>(requests.end() - 2, requests.end()),
              (std::vector<std::string>{"vCont;s", "z2,20000162,2"}));
}

TEST(GdbRemote, MemoryRepliesFromRefusalToGarbage) {
    // kRefused is the server declining a read, or returning fewer bytes than asked; kFailed is a
    // reply that breaks the protocol, or none at all. A short read counts as refused, while an odd
    // digit count or too many digits is garbage. The "*5" packet goes through Frame() to get a
    // valid checksum, so that what is rejected is its run length, which has no character before it
    // to repeat.
    enum Outcome { kOk, kRefused, kFailed };
    struct Case {
        const char* what;
        std::vector<StubAction> reply;
        Outcome outcome;
        const char* reason; // part of the error, for kFailed
    } cases[] = {
        {"error reply", {StubAction::Reply("E14")}, kRefused, ""},
        {"empty reply", {StubAction::Reply("")}, kRefused, ""},
        {"short read", {StubAction::Reply("1011")}, kRefused, ""},
        {"run-length encoded", {StubAction::Reply("123*\"")}, kOk, ""},
        {"not hex", {StubAction::Reply("zz112233")}, kFailed, "garbage to 'm20000000,4'"},
        {"odd digit count", {StubAction::Reply("1011121")}, kFailed, "garbage"},
        {"too long", {StubAction::Reply("1011121314")}, kFailed, "garbage"},
        {"bad checksum every time",
         {StubAction::Raw("$10111213#00"), StubAction::Raw("$10111213#00"), StubAction::Raw("$10111213#00"),
          StubAction::Raw("$10111213#00")},
         kFailed,
         "bad checksum in 4 packets in a row"},
        {"bytes outside a packet",
         {StubAction::Raw("hello")},
         kFailed,
         "unexpected byte 'h' from the server"},
        {"checksum not hex",
         {StubAction::Raw("$10111213#zz"), StubAction::Raw("$10111213#zz"), StubAction::Raw("$10111213#zz"),
          StubAction::Raw("$10111213#zz")},
         kFailed,
         "bad checksum"},
        {"bad run length", {StubAction::Raw(FakeGdbStub::Frame("*5"))}, kFailed, "malformed packet"},
        {"connection closed", {StubAction::Close()}, kFailed, "connection closed by the server"},
        {"no answer", {StubAction::Silence()}, kFailed, "no reply within 200 ms to 'm20000000,4'"},
    };
    for (const Case& c : cases) {
        FakeGdbStub stub(Except({{"m20000000,4", c.reply}}));
        GdbRemote remote(kTimeoutMs);
        std::string error;
        ASSERT_TRUE(remote.Open(Loopback(stub), error)) << c.what << ": " << error;
        // The fill value differs from what any case could deliver, so a partial write by a refused
        // or failed read shows up in the checks below.
        uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        auto start = std::chrono::steady_clock::now();
        GdbRemote::ReadResult result = remote.ReadMemory(0x20000000, 4, bytes, error);
        EXPECT_LT(Since(start), kBoundMs) << c.what;
        switch (c.outcome) {
        case kOk:
            EXPECT_EQ(result, GdbRemote::ReadResult::kOk) << c.what << ": " << error;
            // In "123*\"" the '*' repeats the character before it, and the count is the next
            // character's code minus 29: '"' is 34, so five more '3's. That gives "12333333", the
            // bytes 12 33 33 33, or 0x33333312 little-endian.
            EXPECT_EQ(Le32(bytes), 0x33333312u) << c.what;
            break;
        case kRefused:
            EXPECT_EQ(result, GdbRemote::ReadResult::kRefused) << c.what;
            EXPECT_EQ(Le32(bytes), 0xEEEEEEEEu) << c.what << ": a refused read leaves the destination alone";
            break;
        case kFailed:
            EXPECT_EQ(result, GdbRemote::ReadResult::kFailed) << c.what;
            EXPECT_EQ(Le32(bytes), 0xEEEEEEEEu) << c.what;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
            // Errors are reported as a single line, so nothing the server sent may bring a line
            // break into them.
            EXPECT_EQ(error.find('\n'), std::string::npos) << c.what;
            break;
        }
    }
}

// Each case spoils one reply of the opening exchange and leaves the others healthy, so the reason
// in the error shows which step noticed it. The tiny packet size is well-formed hex but is refused
// all the same: 4 bytes hold the framing and no data.
TEST(GdbRemote, OpeningFailsOnAnyReplyThatDoesNotFit) {
    struct Case {
        const char* what;
        std::map<std::string, std::vector<StubAction>> replaced;
        const char* reason;
    } cases[] = {
        {"stop query answered OK", {{"?", {StubAction::Reply("OK")}}}, "garbage to '?': 'OK'"},
        {"target already exited", {{"?", {StubAction::Reply("W00")}}}, "the target exited"},
        {"bad signal", {{"?", {StubAction::Reply("Sxy")}}}, "garbage to '?'"},
        {"bad packet size",
         {{"qSupported:swbreak+;hwbreak+", {StubAction::Reply("PacketSize=zz")}}},
         "garbage"},
        {"tiny packet size",
         {{"qSupported:swbreak+;hwbreak+", {StubAction::Reply("PacketSize=4")}}},
         "garbage"},
        {"vCont? answered nonsense", {{"vCont?", {StubAction::Reply("hello")}}}, "garbage to 'vCont?'"},
        {"closed at once",
         {{"qSupported:swbreak+;hwbreak+", {StubAction::Close()}}},
         "connection closed by the server"},
        {"silent", {{"?", {StubAction::Silence()}}}, "no reply within 200 ms to '?'"},
        {"acknowledged with junk",
         {{"qSupported:swbreak+;hwbreak+", {StubAction::Raw("x")}}},
         "unexpected byte 'x'"},
    };
    for (const Case& c : cases) {
        FakeGdbStub stub(Except(c.replaced));
        GdbRemote remote(kTimeoutMs);
        std::string error;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(remote.Open(Loopback(stub), error)) << c.what;
        // The time is checked as well as the result: the silent case has to run into the client's
        // timeout, and a client that waited on would show up here.
        EXPECT_LT(Since(start), kBoundMs) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

// The runs last 100 ms and end in one of three ways: the target stops by itself, it stops on the
// interrupt, or the session fails. Console output arrives as 'O' packets with hex text ("O48690a"
// is "Hi" and a newline) and must not be taken for the stop.
TEST(GdbRemote, RunningEndsOnAStopOfItsOwnOrFailsWithinTheTimeout) {
    struct Case {
        const char* what;
        std::map<std::string, std::vector<StubAction>> replaced;
        bool ok;
        const char* reason;
        bool interrupted; // the client had to send the interrupt byte
    } cases[] = {
        {"stops by itself at a breakpoint",
         {{"vCont;c", {StubAction::Reply("T05swbreak:;")}}},
         true,
         "",
         false},
        {"console output before the stop",
         {{"\x03", {StubAction::Reply("O48690a"), StubAction::Reply("S02")}}},
         true,
         "",
         true},
        {"console output while it runs",
         {{"vCont;c", {StubAction::Reply("O48690a"), StubAction::Pause(20), StubAction::Reply("O48690a")}}},
         true,
         "",
         true},
        {"the continue acknowledged twice", {{"vCont;c", {StubAction::Raw("+")}}}, true, "", true},
        {"the continue not acknowledged", {{"vCont;c", {StubAction::NoAck()}}}, true, "", true},

        {"never stops again",
         {{"\x03", {StubAction::Silence()}}},
         false,
         "no reply within 200 ms to the interrupt",
         true},
        {"exits instead of stopping", {{"\x03", {StubAction::Reply("W00")}}}, false, "exited", true},
        {"answers the interrupt with garbage", {{"\x03", {StubAction::Reply("OK")}}}, false, "garbage", true},
        {"closes while running",
         {{"vCont;c", {StubAction::Close()}}},
         false,
         "connection closed by the server",
         false},
    };
    for (const Case& c : cases) {
        FakeGdbStub stub(Except(c.replaced));
        GdbRemote remote(kTimeoutMs);
        std::string error;
        ASSERT_TRUE(remote.Open(Loopback(stub), error)) << c.what << ": " << error;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(remote.RunFor(100, {}, error), c.ok) << c.what << ": " << error;
        EXPECT_LT(Since(start), kBoundMs) << c.what;
        // `reason` is compared for failures alone; the cases that succeed leave it empty.
        if (!c.ok) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        }
        std::vector<std::string> requests = stub.Requests();
        // Open sends an interrupt too, but other requests follow it, so an interrupt in last place
        // belongs to the run. When the target stops by itself or the connection closes, the last
        // request is the continue.
        bool interrupted = !requests.empty() && requests.back() == "\x03";
        EXPECT_EQ(interrupted, c.interrupted) << c.what;
    }
}

// Attaching: a target the server stopped on connect (QEMU without -S, or
// after a GDB session detached) announces itself with a stop reply we did
// not ask for, wherever it lands; one the server left running stops on our
// interrupt. Either way the session stays in step.
TEST(GdbRemote, AttachesToAHaltedOrARunningTarget) {
    const std::string supported = "qSupported:swbreak+;hwbreak+";
    struct Case {
        const char* what;
        std::map<std::string, std::vector<StubAction>> replaced;
        // Set when the stub itself has the target running as the client connects. The "stopped on
        // connect" cases leave it false, because there the script supplies the unasked stop reply
        // instead.
        bool runningAtConnect;
        // What WasRunning() must say after Open: true when the target was stopped by the
        // connection or by our interrupt, false when it was halted already. An unasked stop reply
        // is the evidence even if it arrives after the answer to '?'.
        bool wasRunning;
    } cases[] = {
        {"halted", {}, false, false},
        {"stopped on connect, the stop reply before the '+'",
         {{FakeGdbStub::kConnected, {StubAction::Reply("T02thread:01;")}}},
         false,
         true},
        {"stopped on connect, the stop reply before the first reply",
         {{supported, {StubAction::Reply("T02thread:01;"), StubAction::Reply("PacketSize=1000")}}},
         false,
         true},
        {"stopped on our interrupt", {}, true, true},
        {"stopped on connect, the stop reply after the reply to '?'",
         {{"?", {StubAction::Reply("S05"), StubAction::Reply("T02thread:01;")}}},
         false,
         true},
        {"console output before every reply",
         {{supported, {StubAction::Reply("O6869"), StubAction::Reply("PacketSize=1000")}},
          {"?", {StubAction::Reply("O6869"), StubAction::Reply("S05")}},
          {"vCont?", {StubAction::Reply("O6869"), StubAction::Reply("vCont;c")}}},
         false,
         false},
    };
    for (const Case& c : cases) {
        FakeGdbStub stub(Except(c.replaced));
        // This has to come before Open, since the state at the moment of connecting is what the
        // case is about.
        if (c.runningAtConnect) {
            stub.StartRunning();
        }
        GdbRemote remote(kTimeoutMs);
        std::string error;
        ASSERT_TRUE(remote.Open(Loopback(stub), error)) << c.what << ": " << error;
        // A stop reply left unread during Open would be taken as the answer to this request. The
        // correct bytes therefore show that requests and replies still pair up.
        uint8_t bytes[4] = {};
        EXPECT_EQ(remote.ReadMemory(0x20000010, 4, bytes, error), GdbRemote::ReadResult::kOk)
            << c.what << error;
        EXPECT_EQ(Le32(bytes), 0x13121110u) << c.what << ": the replies stay in step";
        EXPECT_EQ(remote.WasRunning(), c.wasRunning) << c.what;
        // This run ends with an interrupt and a stop reply of its own, the same signs by which
        // Open recognises a running target. They must not change what was recorded at the
        // connection.
        ASSERT_TRUE(remote.RunFor(1, {}, error)) << c.what << ": " << error;
        EXPECT_EQ(remote.WasRunning(), c.wasRunning) << c.what << ": our own runs do not count";
    }
}

// The run is allowed a minute, but its condition turns true after 30 ms. Staying below the
// 2-second bound shows that the condition is polled during the run, and the closing requests show
// that the target is halted properly and not just left running.
TEST(GdbRemote, ARunEndsEarlyWhenAsked) {
    FakeGdbStub stub(FakeGdbStub::Healthy);
    GdbRemote remote(kTimeoutMs);
    std::string error;
    ASSERT_TRUE(remote.Open(Loopback(stub), error)) << error;
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(remote.RunFor(
        60000, [&] { return Since(start) >= 30; }, error))
        << error;
    EXPECT_LT(Since(start), kBoundMs);
    EXPECT_FALSE(stub.Running());
    EXPECT_EQ(stub.Requests().back(), "\x03");
}

TEST(GdbRemote, DetachingLetsTheTargetGo) {
    // A server that names processes in its stop replies (QEMU, once a GDB
    // session asked it to) refuses a 'D' that names none.
    auto namingProcesses = [](const std::string& request) {
        // The thread id "p01.01" is process 01, thread 01. The process part is what the client
        // must take from the stop reply and repeat in "D;01".
        if (request == "?" || request == "\x03") {
            return std::vector<StubAction>{StubAction::Reply("T05thread:p01.01;")};
        }
        // Refusing the bare form makes the case fail if the client ignores the process id.
        if (request == "D") {
            return std::vector<StubAction>{StubAction::Reply("E22")};
        }
        return request == "D;01" ? std::vector<StubAction>{StubAction::Reply("OK")}
                                 : FakeGdbStub::Healthy(request);
    };
    struct Case {
        const char* what;
        FakeGdbStub::Script script;
        const char* detach;
        const char* error; // empty: detached
    } cases[] = {
        {"a plain server", FakeGdbStub::Healthy, "D", ""},
        {"a server naming processes", namingProcesses, "D;01", ""},
        {"a server refusing", Except({{"D", {StubAction::Reply("E01")}}}), "D",
         "did not let the target go: 'E01'"},
    };
    for (const Case& c : cases) {
        FakeGdbStub stub(c.script);
        GdbRemote remote(kTimeoutMs);
        std::string error;
        ASSERT_TRUE(remote.Open(Loopback(stub), error)) << c.what << ": " << error;
        // Detaching after a run checks that the process id is still known once another stop reply
        // has come in, and that the last request is the detach and not an interrupt.
        ASSERT_TRUE(remote.RunFor(1, {}, error)) << c.what << ": " << error;
        bool detached = remote.Detach(error);
        EXPECT_EQ(detached, std::string(c.error).empty()) << c.what << ": " << error;
        EXPECT_EQ(stub.Requests().back(), c.detach) << c.what;
        if (!detached) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(GdbRemote, TheRegistersAndTheStackPointerAmongThemComeFromOneRead) {
    std::string registers;
    // The words are in the target's byte order, lowest byte first: register 13 is sent as
    // "0d000020" and means 0x2000000d. Since the register number is the low byte, reading the
    // wrong slot gives a visibly different value.
    for (unsigned r = 0; r < 17; ++r) {
        char word[16];
        std::snprintf(word, sizeof word, "%02x000020", r); // r13 reads 0x2000000d
        registers += word;
    }
    FakeGdbStub stub(Except({{"g", {StubAction::Reply(registers)}}}));
    GdbRemote remote(kTimeoutMs);
    std::string error;
    ASSERT_TRUE(remote.Open(Loopback(stub), error)) << error;
    uint32_t sp = 0;
    std::string read;
    ASSERT_TRUE(remote.ReadRegisters(read, sp, error)) << error;
    EXPECT_EQ(sp, 0x2000000Du);
    EXPECT_EQ(read, registers);

    // The replies are too short to hold a stack pointer, an error code, and a word with a digit
    // that is not hex. An error code is reported as a refusal and the other two as garbage, which
    // is how the expected text is chosen below.
    for (const char* reply : {"12", "E01", "0000000g"}) {
        FakeGdbStub broken(Except({{"g", {StubAction::Reply(reply)}}}));
        GdbRemote other(kTimeoutMs);
        ASSERT_TRUE(other.Open(Loopback(broken), error)) << error;
        EXPECT_FALSE(other.ReadRegisters(read, sp, error)) << reply;
        EXPECT_NE(error.find(reply[0] == 'E' ? "refused to read the target's registers" : "garbage to 'g'"),
                  std::string::npos)
            << reply << ": " << error;
    }
}

TEST(GdbRemote, StackPointerFromRegistersWhenThereIsNoSingleRegisterRead) {
    std::string registers;
    for (unsigned r = 0; r < 17; ++r) {
        char word[16];
        std::snprintf(word, sizeof word, "%02x000020", r); // r13 reads 0x2000000d
        registers += word;
    }
    // 'pd' reads the single register 0xd, which is 13, the stack pointer. An empty reply means
    // that the server does not know the request, and that is what sends the client on to 'g'.
    FakeGdbStub stub(Except({{"pd", {StubAction::Reply("")}}, {"g", {StubAction::Reply(registers)}}}));
    GdbRemote remote(kTimeoutMs);
    std::string error;
    ASSERT_TRUE(remote.Open(Loopback(stub), error)) << error;
    uint32_t sp = 0;
    ASSERT_TRUE(remote.ReadStackPointer(sp, error)) << error;
    EXPECT_EQ(sp, 0x2000000Du);

    // Two digits are not a 32-bit register. A malformed answer has to fail the read and must not
    // trigger the fallback, which is meant for servers without the request.
    FakeGdbStub broken(Except({{"pd", {StubAction::Reply("12")}}}));
    GdbRemote other(kTimeoutMs);
    ASSERT_TRUE(other.Open(Loopback(broken), error)) << error;
    EXPECT_FALSE(other.ReadStackPointer(sp, error));
    EXPECT_NE(error.find("garbage to 'pd'"), std::string::npos) << error;
}

TEST(GdbRemote, AStubThatRefusesEveryPacketEndsTheSession) {
    FakeGdbStub stub(FakeGdbStub::Healthy);
    // Set before the client connects, so that its very first packet is refused. A '-' asks for the
    // packet again, so without a limit on repeats the two sides would go on forever.
    stub.RefuseEveryPacket();
    GdbRemote remote(kTimeoutMs);
    std::string error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(remote.Open(Loopback(stub), error));
    EXPECT_LT(Since(start), kBoundMs);
    EXPECT_NE(error.find("refused the packet"), std::string::npos) << error;
}

TEST(GdbRemote, NothingListeningIsAConnectError) {
    uint16_t port = 0;
    {
        // The stub is gone at the end of this block, which leaves a port number that was in use a
        // moment ago and has no listener when the client connects.
        FakeGdbStub gone(FakeGdbStub::Healthy);
        port = gone.Port();
    }
    GdbRemote remote(kTimeoutMs);
    std::string error;
    EXPECT_FALSE(remote.Open({"127.0.0.1", port}, error));
    EXPECT_NE(error.find("cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
}

// The live target source: symbols from the ELF file, memory and SP from the stub.
TEST(LiveTargetSource, ServesTheStubsMemoryAndEndsOnConnectionLoss) {
    // Declared before the stub, and so destroyed after it, because the script holds a reference to
    // it. The flag proves that the read at 0x40 reached the server and was not turned down
    // earlier.
    bool dropped = false;
    FakeGdbStub stub([&dropped](const std::string& request) {
        if (request == "m40,4") {
            dropped = true;
            return std::vector<StubAction>{StubAction::Close()};
        }
        return FakeGdbStub::Healthy(request);
    });
    RealWorld world({kFixtureElf, {}, stub.Address(), 10});
    ASSERT_NE(world.source, nullptr) << world.error;
    EXPECT_EQ(world.source->DefaultStops(), 2u);
    uint32_t sp = 0;
    EXPECT_TRUE(world.Evaluate("`SP", sp));
    EXPECT_EQ(sp, 0x12345678u);
    EXPECT_NE(world.Services().FindSymbol("outer_struct"), nullptr) << "symbols come from the ELF file";
    EXPECT_EQ(world.Read32(0x30), 0x33323130u);

    std::string error;
    // A stop on the healthy connection has to work first; otherwise the failure of NextStop(2)
    // below would not prove that the lost connection caused it.
    ASSERT_TRUE(world.source->NextStop(1, error)) << error;

    uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The target source reports a lost connection as 0 bytes read and leaves the buffer alone. The
    // reason is available from Failure().
    EXPECT_EQ(world.Services().ReadMemory(0x40, 4, bytes), 0u);
    EXPECT_TRUE(dropped);
    EXPECT_EQ(Le32(bytes), 0xEEEEEEEEu);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(world.Services().ReadMemory(0x44, 4, bytes), 0u) << "no read after the connection broke down";
    EXPECT_FALSE(world.source->NextStop(2, error));
    // Once the connection is lost, both calls must fail from the remembered state, without waiting
    // for a reply again.
    EXPECT_LT(Since(start), 100);
    EXPECT_NE(error.find("connection closed by the server"), std::string::npos) << error;
    // The first cause is kept: later calls repeat the original error instead of replacing it with
    // one of their own.
    EXPECT_EQ(world.Services().Failure(), error);
}

TEST(LiveTargetSource, BadAddressesAndDeadPortsAreOneLineErrors) {
    uint16_t port = 0;
    {
        FakeGdbStub gone(FakeGdbStub::Healthy);
        port = gone.Port();
    }
    // The addresses lack a port, exceed the largest port 65535, or have a character in the host
    // that does not belong in one. These are rejected as text; the last one is well-formed and
    // fails at the connection.
    struct Case {
        std::string gdb;
        const char* reason;
    } cases[] = {
        {"127.0.0.1", "bad --gdb address"},
        {"127.0.0.1:70000", "bad --gdb address"},
        {"127.0.0.1;true:3333", "bad --gdb address"},
        {"127.0.0.1:" + std::to_string(port), "cannot connect"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(OpenRealTarget({kFixtureElf, {}, c.gdb, 10}, error), nullptr) << c.gdb;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.gdb << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

} // namespace

// A stub that describes its registers in two documents, handed out in
// pieces of 30 bytes (half its packet size of 0x40); `replaced` answers some
// requests otherwise.
FakeGdbStub::Script Describing(std::map<std::string, std::vector<StubAction>> replaced) {
    // Static, so the script can use the documents without capturing them, however long it lives.
    // target.xml includes core.xml by name, which is how the client learns that there is a second
    // document to fetch.
    static const std::map<std::string, std::string> kDocuments = {
        {"target.xml", "<target><xi:include href=\"core.xml\"/></target>"},
        {"core.xml",
         "<feature><reg name=\"r0\" bitsize=\"32\"/><reg name=\"pc\" bitsize=\"32\"/></feature>"}};
    return [replaced](const std::string& request) {
        auto found = replaced.find(request);
        if (found != replaced.end()) {
            return found->second;
        }
        if (request.rfind("qSupported", 0) == 0) {
            // 0x40 is 64 bytes a packet, less 4 of framing, and halved: pieces of 30 = 0x1e bytes.
            // Keys such as "...core.xml:0,1e" in the tests below depend on this size. If it
            // changes they no longer match, and the refused-document case would then pass without
            // testing a refusal.
            return std::vector<StubAction>{StubAction::Reply("PacketSize=40;qXfer:features:read+")};
        }
        if (request == "g") {
            // Register r0 holds 1, lowest byte first; the x's stand in place of digits for a
            // register whose value is not available, so the client has to accept them in a 'g'
            // reply.
            return std::vector<StubAction>{StubAction::Reply("01000000xxxxxxxx")};
        }
        const std::string read = "qXfer:features:read:";
        if (request.rfind(read, 0) == 0) {
            // A request looks like "qXfer:features:read:core.xml:1e,1e": document, then offset and
            // length in hex. The search begins after the prefix, which contains colons itself.
            size_t colon = request.find(':', read.size());
            auto document = kDocuments.find(request.substr(read.size(), colon - read.size()));
            if (document == kDocuments.end()) {
                return std::vector<StubAction>{StubAction::Reply("E00")};
            }
            size_t comma = request.find(',', colon);
            size_t offset = std::stoul(request.substr(colon + 1, comma - colon - 1), nullptr, 16);
            size_t length = std::stoul(request.substr(comma + 1), nullptr, 16);
            const std::string& text = document->second;
            // substr() throws when the offset lies past the end, so such a request gets an empty
            // piece instead.
            std::string piece = offset < text.size() ? text.substr(offset, length) : "";
            // 'l' marks the last piece and 'm' says that more follows. target.xml has 46
            // characters: offset 0 gives 'm' with 30 of them, and offset 0x1e gives 'l' with the
            // remaining 16, as 30 + 30 >= 46.
            bool last = offset + length >= text.size();
            return std::vector<StubAction>{StubAction::Reply((last ? "l" : "m") + piece)};
        }
        return FakeGdbStub::Healthy(request);
    };
}

TEST(LiveTargetSource, TheRegistersOfAStopWithEveryDocumentOfTheirDescription) {
    FakeGdbStub stub(Describing({}));
    RealWorld world({kFixtureElf, {}, stub.Address(), 10});
    ASSERT_NE(world.source, nullptr) << world.error;
    StopRegisters registers;
    std::string error;
    ASSERT_TRUE(world.source->ReadStopRegisters(registers, error)) << error;
    EXPECT_EQ(registers.packet, "01000000xxxxxxxx");
    EXPECT_EQ(registers.signal, 5u) << "the halt reason's S05";
    // The documents are listed in the order in which they are reached: target.xml first, then the
    // one it includes.
    ASSERT_EQ(registers.description.size(), 2u);
    EXPECT_EQ(registers.description[0].name, "target.xml");
    EXPECT_EQ(registers.description[1].name, "core.xml");
    EXPECT_EQ(registers.description[1].text,
              "<feature><reg name=\"r0\" bitsize=\"32\"/><reg name=\"pc\" bitsize=\"32\"/></feature>")
        << "read in pieces of the packet size";

    // A server that describes nothing is asked for nothing.
    FakeGdbStub plain(FakeGdbStub::Healthy);
    RealWorld undescribed({kFixtureElf, {}, plain.Address(), 10});
    ASSERT_NE(undescribed.source, nullptr) << undescribed.error;
    ASSERT_TRUE(undescribed.source->ReadStopRegisters(registers, error)) << error;
    // `registers` still holds the two documents of the first stub, so this also checks that a read
    // replaces the old description and does not add to it.
    EXPECT_TRUE(registers.description.empty());
    for (const std::string& request : plain.Requests()) {
        EXPECT_EQ(request.rfind("qXfer", 0), std::string::npos) << request;
    }
}

// A server that refuses a document merely gives a poorer description, and the read succeeds.
// Trouble with 'g' itself, including a plain refusal, or a document reply that starts with neither
// 'm' nor 'l' fails the read and ends the session.
TEST(LiveTargetSource, RegisterRepliesThatDoNotFitFailTheTarget) {
    struct Case {
        const char* what;
        std::map<std::string, std::vector<StubAction>> replaced;
        const char* says; // empty: the read succeeds
    };
    const Case cases[] = {
        {"g refused", {{"g", {StubAction::Reply("E01")}}}, "refused to read the target's registers"},
        {"g garbage", {{"g", {StubAction::Reply("01zz")}}}, "garbage to 'g'"},
        {"g of an odd length", {{"g", {StubAction::Reply("010")}}}, "garbage to 'g'"},
        {"g empty", {{"g", {StubAction::Reply("")}}}, "garbage to 'g'"},
        {"a document refused", {{"qXfer:features:read:core.xml:0,1e", {StubAction::Reply("E01")}}}, ""},
        {"a document garbled",
         {{"qXfer:features:read:target.xml:0,1e", {StubAction::Reply("x")}}},
         "garbage to 'qXfer:features:read:target.xml:0,1e'"},
        {"the connection lost", {{"g", {StubAction::Close()}}}, "connection closed by the server"},
    };
    for (const Case& c : cases) {
        FakeGdbStub stub(Describing(c.replaced));
        RealWorld world({kFixtureElf, {}, stub.Address(), 10});
        ASSERT_NE(world.source, nullptr) << c.what << ": " << world.error;
        StopRegisters registers;
        std::string error;
        bool read = world.source->ReadStopRegisters(registers, error);
        EXPECT_EQ(read, std::string(c.says).empty()) << c.what << ": " << error;
        // An empty `says` is found in any string, so for the case that succeeds this check has no
        // effect and the one above decides.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(world.Services().Failure(), read ? "" : error) << c.what << ": the session ends";
    }
}
