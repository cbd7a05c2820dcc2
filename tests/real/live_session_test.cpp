// corvane-host on a live target whose server speaks the remote protocol the
// ways real servers and links do, and fails the ways they fail. The scripted
// server's memory is the firmware's ELF file, so every stop must print
// exactly what the file alone prints: no quirk of the server may end the run,
// and none may show bytes the target did not give.
#include "fake_gdb_stub.h"
#include "host_runner.h"
#include "real_fixture.h"
#include "rsp_frame.h"

#include <algorithm>

namespace {

constexpr unsigned kLimitSeconds = 60;
constexpr unsigned kStops = 3;
constexpr char kBanner[] = "######## target stop ";
constexpr char kConsole[] = "O48656c6c6f0a"; // "Hello\n"

// The text of every stop after its banner line.
std::vector<std::string> StopTexts(const std::string& out) {
    // The banner line carries the stop's number, so it is cut off; the texts of different stops
    // can then be compared with each other and with the file-only run.
    std::vector<std::string> texts;
    for (size_t at = out.find(kBanner); at != std::string::npos;) {
        size_t start = out.find('\n', at);
        // The search starts after the current banner, so it finds the next stop's. At the last
        // stop it yields npos, which takes the rest of the output and ends the loop.
        size_t next = out.find(kBanner, start);
        std::string text = out.substr(start, next == std::string::npos ? std::string::npos : next - start);
        // Blank lines between stops are trimmed, or the last stop would differ from the others.
        // For a text of newlines alone, npos + 1 wraps to 0 and leaves it empty.
        texts.push_back(text.substr(0, text.find_last_not_of('\n') + 1));
        at = next;
    }
    return texts;
}

size_t Count(const std::vector<std::string>& requests, const std::string& request) {
    return static_cast<size_t>(std::count(requests.begin(), requests.end(), request));
}

// A memory read ("mADDR,LENGTH") that takes any byte of [address, address + size).
bool ReadsAny(const std::string& request, uint32_t address, uint32_t size) {
    unsigned from = 0;
    unsigned length = 0;
    // A request that is not a memory read fails the scan and gives false. Two half-open ranges
    // meet when each starts before the other ends: a read of 0x40 bytes at 0x100 meets a variable
    // at 0x13C, but not one at 0x140.
    return std::sscanf(request.c_str(), "m%x,%x", &from, &length) == 2 && from < address + size &&
           address < from + length;
}

bool IsRunRequest(const std::string& request) {
    // The interrupt is the bare byte 0x03, not a packet, so it reaches the script as a request of
    // one character.
    return request == "vCont;c" || request == "\x03";
}

// Uses the host's own output on the ELF file alone as the expected result. `file` supplies the
// stub's memory and the addresses of symbols, and `fileRun` the text and status that a live run
// has to match.
class LiveSession : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_FIRMWARE();
        file = std::make_unique<RealWorld>(RealTargetConfig{kFirmwareElf, {}, "", 0});
        ASSERT_NE(file->source, nullptr) << file->error;
        fileRun = RunCorvaneHost({"--elf", kFirmwareElf}, kLimitSeconds);
        // Without a server there is exactly one stop. The tests index its text as element 0, so
        // its presence is checked here.
        ASSERT_EQ(StopTexts(fileRun.out).size(), 1u) << fileRun.out << fileRun.err;
    }

    // A healthy server whose memory is the ELF file's: a read of bytes the
    // file does not have is refused, as the file-only target refuses it.
    std::vector<StubAction> FromFile(const std::string& request) {
        if (request[0] != 'm') {
            return FakeGdbStub::Healthy(request);
        }
        unsigned address = 0;
        unsigned length = 0;
        std::vector<uint8_t> bytes;
        if (std::sscanf(request.c_str(), "m%x,%x", &address, &length) == 2) {
            bytes.resize(length);
        }
        // `bytes` stays empty if the request did not parse or asked for length 0. Both are
        // refused, like an address the file does not cover.
        if (bytes.empty() || file->Services().ReadMemory(address, length, bytes.data()) == 0) {
            return {StubAction::Reply("E01")};
        }
        // The reply is built per address, so each one is turned back into an offset: for a read at
        // 0x20000100, address 0x20000102 takes bytes[2].
        return FakeGdbStub::MemoryReply(request, [&](uint32_t at) { return bytes[at - address]; });
    }

    // corvane-host on the stub, for kStops stops unless `more` says otherwise.
    HostRun RunLive(FakeGdbStub& stub, std::vector<std::string> more = {},
                    const std::string& interruptAfter = "") {
        std::vector<std::string> args = {"--elf", kFirmwareElf, "--gdb", stub.Address(), "--run-ms", "20"};
        // Adds the default count only when the caller gave none, so the option does not appear
        // twice on the command line.
        if (std::find(more.begin(), more.end(), "--stops") == more.end()) {
            more.insert(more.end(), {"--stops", std::to_string(kStops)});
        }
        args.insert(args.end(), more.begin(), more.end());
        return RunCorvaneHost(args, kLimitSeconds, interruptAfter);
    }

    std::unique_ptr<RealWorld> file;
    HostRun fileRun;
};

TEST_F(LiveSession, EveryStopIsPrintedWhateverTheServerDoesOnTheWire) {
    using Answer = std::function<std::vector<StubAction>(const std::string&, std::vector<StubAction>)>;
    struct Case {
        const char* what;
        Answer answer;         // from the request and the healthy answer
        bool runningAtConnect; // the server lets the target run until it is interrupted
        bool detaches;         // the target was found running, so the run ends with 'D'
        size_t registerReads;  // by 'g': once a stop, and at the attach without 'p'
    } cases[] = {
        {"a halted target", [](const std::string&, std::vector<StubAction> healthy) { return healthy; },
         false, false, kStops},
        {"a running target that the server stops on connect, its stop reply before the '+'",
         [](const std::string& request, std::vector<StubAction> healthy) {
             // kConnected stands for the moment of connection, not for a request from the host.
             // The stop reply is sent there unasked, with signal 2, an interrupt.
             return request == FakeGdbStub::kConnected
                        ? std::vector<StubAction>{StubAction::Reply("T02thread:01;")}
                        : healthy;
         },
         false, true, kStops},
        {"a running target that stops on the interrupt",
         [](const std::string&, std::vector<StubAction> healthy) { return healthy; }, true, true, kStops},
        {"console output while the target runs",
         [](const std::string& request, std::vector<StubAction> healthy) {
             if (request == "vCont;c") {
                 // These actions replace the healthy answer. They hold console packets but no stop
                 // reply, so the host must not take console output for the end of the run.
                 return std::vector<StubAction>{StubAction::Pause(5), StubAction::Reply(kConsole),
                                                StubAction::Pause(5), StubAction::Reply(kConsole)};
             }
             if (request == "\x03") {
                 // Placed in front, so that the console text arrives between the interrupt and the
                 // stop reply the host is waiting for.
                 healthy.insert(healthy.begin(), StubAction::Reply(kConsole));
             }
             return healthy;
         },
         false, false, kStops},
        {"console output before every reply",
         [](const std::string& request, std::vector<StubAction> healthy) {
             // Run requests are left out because the case above covers them, and the connection
             // because nothing has been asked yet.
             if (!IsRunRequest(request) && request != FakeGdbStub::kConnected) {
                 healthy.insert(healthy.begin(), StubAction::Reply(kConsole));
             }
             return healthy;
         },
         false, false, kStops},
        {"every acknowledgement sent twice",
         [](const std::string& request, std::vector<StubAction> healthy) {
             // Neither the interrupt byte nor the connection is a packet, so there is no
             // acknowledgement to double.
             if (request != "\x03" && request != FakeGdbStub::kConnected) {
                 healthy.insert(healthy.begin(), StubAction::Raw("+"));
             }
             return healthy;
         },
         false, false, kStops},
        {"no acknowledgements",
         [](const std::string&, std::vector<StubAction> healthy) {
             healthy.insert(healthy.begin(), StubAction::NoAck());
             return healthy;
         },
         false, false, kStops},
        {"no single-register reads",
         [](const std::string& request, std::vector<StubAction> healthy) {
             // "pd" asks for register 0xd, 13, the stack pointer. An empty reply means the request
             // is not supported, so the attach falls back on a full 'g', which makes 4 of those
             // for 3 stops.
             return request == "pd" ? std::vector<StubAction>{StubAction::Reply("")} : healthy;
         },
         false, false, kStops + 1},
        {"the no-acknowledgement mode offered",
         [](const std::string& request, std::vector<StubAction> healthy) {
             if (request.rfind("qSupported", 0) == 0) {
                 // Offers the mode among the server's features; the host is expected to switch it
                 // on and still print the same stops.
                 return std::vector<StubAction>{StubAction::Reply("PacketSize=1000;QStartNoAckMode+")};
             }
             return request == "QStartNoAckMode" ? std::vector<StubAction>{StubAction::Reply("OK")} : healthy;
         },
         false, false, kStops},
    };
    for (const Case& c : cases) {
        // The stub's script is the case's answer laid over the file-backed one, so memory contents
        // are the same in all cases.
        FakeGdbStub stub([&](const std::string& request) { return c.answer(request, FromFile(request)); });
        if (c.runningAtConnect) {
            stub.StartRunning();
        }
        HostRun run = RunLive(stub);
        EXPECT_EQ(run.status, fileRun.status) << c.what << ": " << run.err;
        // Equal error output means that no quirk led to a warning of its own.
        EXPECT_EQ(run.err, fileRun.err) << c.what;
        std::vector<std::string> stops = StopTexts(run.out);
        EXPECT_EQ(stops.size(), kStops) << c.what << ": " << run.err;
        for (const std::string& stop : stops) {
            if (stop != StopTexts(fileRun.out)[0]) {
                EXPECT_EQ(stop, StopTexts(fileRun.out)[0]) << c.what;
                // Stops at the first difference, so one fault does not print the long text for
                // each stop.
                break;
            }
        }
        std::vector<std::string> requests = stub.Requests();
        // 'D' detaches and lets the target run on, so it is expected exactly where the target was
        // found running.
        EXPECT_EQ(Count(requests, "D"), c.detaches ? 1u : 0u) << c.what;
        EXPECT_EQ(stub.Running(), c.detaches) << c.what << ": the target is left as it was found";
        EXPECT_EQ(Count(requests, "vCont;c"), kStops) << c.what;
        EXPECT_EQ(Count(requests, "g"), c.registerReads) << c.what << ": the registers once a stop";
        // Asked once even where the server does not support it: the empty reply has to be
        // remembered, not tried again.
        EXPECT_EQ(Count(requests, "pd"), 1u)
            << c.what << ": the stack pointer alone at the attach, asked once";
    }
}

// A stop at which the server refused reads says how many, and that they show as 0.
TEST_F(LiveSession, RefusedReadsAreToldPerStop) {
    uint32_t systbl = file->Address("_kernel_systbl");
    uint32_t size = 0;
    ASSERT_TRUE(file->Evaluate("sizeof (_kernel_systbl)", size));
    auto refusing = [&](const std::string& request) {
        // A read that merely touches the table is refused whole, so a larger block read around it
        // fails too.
        return ReadsAny(request, systbl, size) ? std::vector<StubAction>{StubAction::Reply("E01")}
                                               : FromFile(request);
    };
    FakeGdbStub stub(refusing);
    HostRun run = RunLive(stub);
    EXPECT_EQ(run.status, fileRun.status) << run.err;
    EXPECT_EQ(StopTexts(run.out).size(), kStops) << run.err;
    std::vector<std::string> lines = LinesWith(run.err, {"refused", "read as 0"});
    ASSERT_EQ(lines.size(), kStops) << run.err;
    for (unsigned stop = 1; stop <= kStops; ++stop) {
        // The host counts stops from 1 and `lines` from 0. Checking each number shows that the
        // count of refusals is told per stop and not summed up at the end.
        EXPECT_NE(lines[stop - 1].find("stop " + std::to_string(stop) + ":"), std::string::npos)
            << lines[stop - 1];
    }
    // In JSON, each stop's record says it too.
    FakeGdbStub again(refusing);
    // A fresh stub gives the second run a server of its own, with no state left from the first.
    HostRun json = RunLive(again, {"--format", "json"});
    EXPECT_EQ(LinesWith(json.out, {"\"refusedReads\":"}).size(), kStops) << json.out << json.err;
}

// A slow server is waited for as long as --timeout-ms says, and no longer.
TEST_F(LiveSession, TheReplyTimeoutIsAnOption) {
    uint32_t systbl = file->Address("_kernel_systbl");
    uint32_t size = 0;
    ASSERT_TRUE(file->Evaluate("sizeof (_kernel_systbl)", size));
    std::string slow;
    FakeGdbStub::Script script = [&](const std::string& request) {
        std::vector<StubAction> answer = FromFile(request);
        if (ReadsAny(request, systbl, size)) {
            // Keeps the latest delayed request, so that the message of the second run can be
            // checked for quoting it.
            slow = request;
            // The 300 ms lie between the two limits tried below: the run that allows 2000 ms gets
            // the answer, the one that allows 100 ms gives up.
            answer.insert(answer.begin(), StubAction::Pause(300));
        }
        return answer;
    };
    FakeGdbStub patient(script);
    HostRun run = RunLive(patient, {"--timeout-ms", "2000", "--stops", "1"});
    EXPECT_EQ(run.status, fileRun.status) << run.err;
    EXPECT_EQ(StopTexts(run.out), StopTexts(fileRun.out)) << run.err;

    FakeGdbStub hasty(script);
    run = RunLive(hasty, {"--timeout-ms", "100", "--stops", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(LinesWith(run.err, {"no reply within 100 ms to '" + slow + "'"}).size(), 1u) << run.err;
}

// The target is left as it was found, whether the run ends or Ctrl-C ends it.
TEST_F(LiveSession, OnExitATargetFoundRunningResumesUnlessAskedToStayHalted) {
    // The trailing space keeps the text from matching stops 20 to 29. Waiting for the second
    // banner means that the first stop was printed before the interrupt.
    const std::string second = std::string(kBanner) + "2 ";
    struct Case {
        const char* what;
        bool runningAtConnect;
        std::vector<std::string> options;
        bool interrupt;
        bool leftRunning;
    } cases[] = {
        {"running, the run ends", true, {}, false, true},
        {"running, the run ends, --halt-on-exit", true, {"--halt-on-exit"}, false, false},
        {"running, Ctrl-C", true, {"--stops", "100000"}, true, true},
        {"halted, Ctrl-C", false, {"--stops", "100000"}, true, false},
        {"running, Ctrl-C, --halt-on-exit", true, {"--stops", "100000", "--halt-on-exit"}, true, false},
    };
    for (const Case& c : cases) {
        FakeGdbStub stub([&](const std::string& request) { return FromFile(request); });
        if (c.runningAtConnect) {
            stub.StartRunning();
        }
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--view", "System"});
        HostRun run = RunLive(stub, options, c.interrupt ? second : "");
        // The host must end of its own accord; being killed at the limit would count as a failure.
        EXPECT_FALSE(run.timedOut) << c.what;
        EXPECT_EQ(stub.Running(), c.leftRunning) << c.what;
        // Leaving the target running takes one 'D'. One that was found halted, or that
        // --halt-on-exit keeps halted, must get none.
        EXPECT_EQ(Count(stub.Requests(), "D"), c.leftRunning ? 1u : 0u) << c.what;
        ASSERT_FALSE(run.out.empty()) << c.what;
        EXPECT_EQ(run.out.back(), '\n') << c.what << ": the last line is whole";
        if (!c.interrupt) {
            EXPECT_EQ(run.status, fileRun.status) << c.what << ": " << run.err;
            // The checks below concern the interrupt message, which a run that reached its last
            // stop does not print.
            continue;
        }
        // 130 is 128 plus SIGINT's number 2, the shell's convention. A host killed by the signal
        // would show as -1 in HostRun, so this also proves that it handled the signal and exited
        // normally.
        EXPECT_EQ(run.status, 130) << c.what << ": " << run.err;
        // The empty word matches any line, so this splits the error output; the interruption has
        // to be told in a single line.
        std::vector<std::string> lines = LinesWith(run.err, {""});
        ASSERT_EQ(lines.size(), 1u) << c.what << ": " << run.err;
        EXPECT_EQ(lines[0].rfind("corvane-host: interrupted after stop ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(" of 100000"), std::string::npos) << lines[0];
    }
}

TEST_F(LiveSession, ATargetFoundRunningThatCannotBeLetGoIsToldAbout) {
    FakeGdbStub stub([&](const std::string& request) {
        // Refuses just the detach, so the stops themselves go well and the failure comes at the
        // very end.
        return request == "D" ? std::vector<StubAction>{StubAction::Reply("E01")} : FromFile(request);
    });
    stub.StartRunning();
    HostRun run = RunLive(stub, {"--view", "System"});
    // The views were all printed, but the target is not as it was found, so the run still counts
    // as failed and the message quotes the server's error.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(StopTexts(run.out).size(), kStops);
    EXPECT_EQ(LinesWith(run.err, {"found running but stays halted", "'E01'"}).size(), 1u) << run.err;
}

// Failures on the wire end the run in one line, each in words of its own.
TEST(LiveSessionFailures, EachEndsTheRunInItsOwnWords) {
    // One byte over the longest payload accepted. The length must be what is reported, not the
    // checksum.
    const std::string tooLong = "$" + std::string(rsp::kDefaultMaxPayload + 1, '0') + "#00";
    struct Case {
        const char* what;
        std::vector<StubAction> answer; // to the first read of the registers
        const char* words;
    } cases[] = {
        {"bad checksums",
         {StubAction::Raw("$00#00"), StubAction::Raw("$00#00"), StubAction::Raw("$00#00"),
          StubAction::Raw("$00#00")},
         "bad checksum in 4 packets in a row from the server"},
        {"a packet beyond our bound",
         {StubAction::Raw(tooLong)},
         "packet too long: the server sent more than 16384 bytes"},
        {"silence", {StubAction::Silence()}, "no reply within 300 ms to 'g'"},
        {"a closed connection", {StubAction::Close()}, "connection closed by the server"},
    };
    for (const Case& c : cases) {
        bool answered = false;
        FakeGdbStub stub([&](const std::string& request) {
            // Just the first 'g' gets the faulty answer. A host that asked again would get a
            // healthy one and end well, which the check of the status would catch.
            if (request == "g" && !answered) {
                answered = true;
                return c.answer;
            }
            return FakeGdbStub::Healthy(request);
        });
        // Runs on the fixture ELF and calls RunCorvaneHost directly, so unlike the tests above it
        // does not need the firmware.
        HostRun run = RunCorvaneHost({"--elf", kFixtureElf, "--gdb", stub.Address(), "--timeout-ms", "300"},
                                     kLimitSeconds);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.err;
        // The prefix and the words must stand in the same line, and in one line alone.
        EXPECT_EQ(LinesWith(run.err, {"corvane-host: ", c.words}).size(), 1u) << c.what << ": " << run.err;
    }
}

} // namespace
