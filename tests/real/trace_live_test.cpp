// corvane-host --trace on live targets. A scripted server: one without write
// watchpoints gets a sampled trace, said so in one line; Ctrl-C during a
// trace removes the watchpoint and lets a target found running go. The demo
// firmware on QEMU with -icount (target time independent of the machine's
// load): every switch the kernel counted is in the trace, the sampler runs its
// cyclic handler's period apart, the time-sliced pair alternates, the shares
// add up, the file is a trace-event file as documented, and the timeline page
// draws a lane per task and the share bars in a real browser.
#include "fake_gdb_stub.h"
#include "gdb_remote.h"
#include "host_port.h"
#include "host_runner.h"
#include "qemu_emulator.h"
#include "real_fixture.h"
#include "support/child_process.h"
#include "trace/trace_event_check.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

constexpr unsigned kLimitSeconds = 120;
constexpr uint64_t kNsPerMsTest = 1000000;
constexpr uint32_t kNoTaskThreadTest = 0x10000; // the trace file's thread of no task
constexpr unsigned kLimitMs = kLimitSeconds * 1000;
constexpr char kTracing[] = "tracing the task switches";
const std::string kChromium = CORVANE_CHROMIUM;
const std::vector<std::string> kIcount = {"-icount", "shift=4"};

constexpr uint32_t kSampler = 3;
constexpr uint32_t kSlicedTasks[] = {11, 12};
constexpr uint64_t kCyclicPeriodMs = 10; // the ADC cyclic handler's
constexpr uint64_t kSlicePeriodMs = 20;  // the time slice of the two background tasks
constexpr char kSamplerSemaphore[] = "SEM ID:14";

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string FreshDirectory() {
    char name[] = "/tmp/corvane-trace-XXXXXX";
    return mkdtemp(name) == nullptr ? std::string() : std::string(name);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A scripted server whose memory is the firmware's file, with a kernel whose
// running task alternates between tasks 1 and 2 and whose clock advances a
// tick each time the target stops.
class TraceStub {
public:
    static constexpr uint32_t kTickMs = 10;

    // `watchpoints`: the server's answer to Z2 and z2 ("OK", "" or an error).
    explicit TraceStub(const std::string& watchpoints)
        : file_(RealTargetConfig{kFirmwareElf, {}, "", 0}), watchpoints_(watchpoints),
          stub_([this](const std::string& request) { return Answer(request); }) {
        systbl_ = file_.Address("_kernel_systbl");
    }

    FakeGdbStub& Stub() { return stub_; }
    bool Ready() const { return file_.source != nullptr && systbl_ != 0; }

private:
    // The target moved on: the other task runs, a tick later.
    void Advance() {
        run_ = run_ == 1 ? 2 : 1;
        clockMs_ += kTickMs;
    }

    uint8_t ByteAt(uint32_t address) {
        uint32_t offset = address - systbl_;
        if (offset < 2 + 2) {
            return offset == 2 ? static_cast<uint8_t>(run_.load()) : 0; // pri, then run (2 bytes)
        }
        if (offset >= 8 && offset < 12) { // systim's lower word
            return static_cast<uint8_t>(clockMs_.load() >> (8 * (offset - 8)));
        }
        uint8_t byte = 0;
        file_.Services().ReadMemory(address, 1, &byte);
        return byte;
    }

    std::vector<StubAction> Answer(const std::string& request) {
        if (request.rfind("Z2,", 0) == 0 || request.rfind("z2,", 0) == 0) {
            return {StubAction::Reply(watchpoints_)};
        }
        if (request[0] == 'm') {
            return FakeGdbStub::MemoryReply(request, [this](uint32_t at) { return ByteAt(at); });
        }
        if (request == "vCont;c" && watchpoints_ == "OK") {
            // A switch soon after every continue: the watchpoint's stop, before the write.
            return {StubAction::Pause(1), StubAction::Reply("T05watch:" + FakeGdbStub::RegisterHex(0) + ";")};
        }
        if (request == "vCont;s") {
            Advance();
            return {StubAction::Reply("T05thread:01;")};
        }
        if (request == "\x03") {
            if (watchpoints_ != "OK") {
                Advance();
            }
        }
        return FakeGdbStub::Healthy(request);
    }

    RealWorld file_;
    std::string watchpoints_;
    uint32_t systbl_ = 0;
    std::atomic<uint32_t> run_{1};
    std::atomic<uint32_t> clockMs_{0};
    FakeGdbStub stub_;
};

TEST(TraceOnAScriptedServer, AServerWithoutWriteWatchpointsGetsASampledTraceAndSaysSoInOneLine) {
    SKIP_WITHOUT_FIRMWARE();
    for (const char* refusal : {"", "E01"}) {
        SCOPED_TRACE(std::string("Z2 answered '") + refusal + "'");
        TraceStub server(refusal);
        ASSERT_TRUE(server.Ready());
        std::string directory = FreshDirectory();
        std::string file = directory + "/trace.json";
        HostRun run = RunCorvaneHost({"--elf", kFirmwareElf, "--gdb", server.Stub().Address(), "--trace",
                                      file, "--run-ms", "200", "--sample-ms", "1", "--format", "json"},
                                     kLimitSeconds);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Count(run.err, "sets no write watchpoint"), 1u) << run.err;
        EXPECT_NE(run.err.find("a sampled trace instead"), std::string::npos) << run.err;
        Json summary = Json::parse(run.out);
        EXPECT_EQ(summary["sampled"], true);
        EXPECT_GE(summary["tracedNs"].get<uint64_t>(), 200 * kNsPerMsTest);
        double one = summary["tasks"][0]["share"];
        double two = summary["tasks"][1]["share"];
        EXPECT_NEAR(one, 0.5, 0.1) << "the running task alternates at every stop";
        EXPECT_NEAR(two, 0.5, 0.1);
        std::string trace = ReadWhole(file);
        EXPECT_EQ(CheckTraceEvents(trace), std::vector<std::string>{});
        EXPECT_EQ(Json::parse(trace)["otherData"]["sampled"], true);
        std::vector<std::string> requests = server.Stub().Requests();
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [](const std::string& r) { return r.rfind("Z2,", 0) == 0; }),
                  1)
            << "asked once";
        std::filesystem::remove_all(directory);
    }
}

TEST(TraceOnAScriptedServer, CtrlCDuringATraceRemovesTheWatchpointAndLetsATargetFoundRunningGo) {
    SKIP_WITHOUT_FIRMWARE();
    TraceStub server("OK");
    ASSERT_TRUE(server.Ready());
    server.Stub().StartRunning();
    std::string directory = FreshDirectory();
    ChildProcess host({CORVANE_HOST_PATH, "--elf", kFirmwareElf, "--gdb", server.Stub().Address(), "--trace",
                       directory + "/trace.json", "--run-ms", "60000"});
    ASSERT_TRUE(host.Started());
    ASSERT_NE(host.AwaitErrorLine(kTracing, kLimitMs), "") << host.Err();
    // Some switches first, so that Ctrl-C meets a trace under way.
    auto steps = [&] {
        std::vector<std::string> requests = server.Stub().Requests();
        return std::count(requests.begin(), requests.end(), "vCont;s");
    };
    for (unsigned waited = 0; steps() < 5 && waited < kLimitMs; waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    host.Signal(SIGINT);
    EXPECT_EQ(host.Finish(kLimitMs), 130) << host.Err();
    EXPECT_NE(host.Err().find("interrupted after"), std::string::npos) << host.Err();

    std::vector<std::string> requests = server.Stub().Requests();
    auto last = [&](const char* prefix) {
        for (size_t i = requests.size(); i-- > 0;) {
            if (requests[i].rfind(prefix, 0) == 0) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    };
    long inserted = last("Z2,");
    long removed = last("z2,");
    long detached = last("D");
    ASSERT_GE(inserted, 0);
    EXPECT_GT(removed, inserted) << "the last watchpoint set is removed";
    EXPECT_GT(detached, removed) << "before the target is let go";
    EXPECT_TRUE(server.Stub().Running()) << "a target found running runs on";
    EXPECT_EQ(CheckTraceEvents(ReadWhole(directory + "/trace.json")), std::vector<std::string>{});
    std::filesystem::remove_all(directory);
}

// corvane-host tracing the demo firmware on QEMU (halted at reset, -icount).
struct QemuTrace {
    HostRun run;
    Json summary;
    Json events;
    std::string directory;
    uint32_t kernelSwitches = 0;
    std::string error;
};

// QEMU 7.2 with -icount can abort at a watchpoint ("Raised interrupt while
// not in I/O function"): a trace whose emulator died is tried again, up to
// kEmulatorTries times; any other failure is the test's.
constexpr int kEmulatorTries = 3;
constexpr unsigned kAbortMs = 10000; // an aborting QEMU may write a core file first

QemuTrace TraceOnQemu(unsigned ms) {
    QemuTrace result;
    result.directory = FreshDirectory();
    for (int tries = 0; tries < kEmulatorTries; ++tries) {
        Emulator emulator(kFirmwareElf, Emulator::Start::kHalted, kIcount);
        if (!emulator.Started()) {
            result.error = "QEMU did not start";
            return result;
        }
        result.run = RunCorvaneHost({"--elf", kFirmwareElf, "--gdb", emulator.Address(), "--trace",
                                     result.directory + "/trace.json", "--timeline",
                                     result.directory + "/timeline.html", "--run-ms", std::to_string(ms),
                                     "--format", "json"},
                                    kLimitSeconds);
        if (result.run.status != 0 && emulator.Exited(kAbortMs)) {
            continue;
        }
        if (result.run.status != 0) {
            result.error = result.run.err;
            return result;
        }
        result.summary = Json::parse(result.run.out);
        result.events = Json::parse(ReadWhole(result.directory + "/trace.json"))["traceEvents"];
        // Found halted, the target stays halted: its own count of switches.
        RealWorld world(emulator.Connect(0, result.error));
        if (world.source != nullptr) {
            result.kernelSwitches = world.Read32(world.Address("_kernel_switch_count"));
        }
        return result;
    }
    result.error = "QEMU ended by itself in each of the tries: " + result.run.err;
    return result;
}

// Times by the kernel's own clock, one period apart as a rule (the median
// gap) and never two in one tick. (Under QEMU the clock catches up on the
// host's latency while the target is halted, up to the next timer's expiry,
// so that under load a stop can let a tick pass early: single gaps are
// checked no closer.)
void ExpectPeriodic(const std::vector<uint64_t>& kernelMs, uint64_t periodMs, const char* what) {
    ASSERT_GT(kernelMs.size(), 20u) << what;
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < kernelMs.size(); ++i) {
        EXPECT_GT(kernelMs[i], kernelMs[i - 1]) << what << ": two at " << kernelMs[i] << " ms";
        gaps.push_back(kernelMs[i] - kernelMs[i - 1]);
    }
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_EQ(gaps[gaps.size() / 2], periodMs) << what << ": the median gap";
}

uint64_t KernelMs(const Json& run) {
    return run["args"]["kernelMs"].get<uint64_t>();
}

std::vector<Json> Slices(const Json& events, uint32_t thread, const char* category) {
    std::vector<Json> slices;
    for (const Json& event : events) {
        if (event["ph"] == "X" && event["tid"] == thread && event["cat"] == category) {
            slices.push_back(event);
        }
    }
    std::sort(slices.begin(), slices.end(),
              [](const Json& a, const Json& b) { return a["ts"].get<double>() < b["ts"].get<double>(); });
    return slices;
}

TEST(TraceOnQemu, EverySwitchTheKernelMadeInATracedSecondIsInTheTraceAndTheFiguresHold) {
    SKIP_WITHOUT_QEMU();
    QemuTrace trace = TraceOnQemu(1000);
    ASSERT_TRUE(trace.error.empty()) << trace.error;
    const Json& summary = trace.summary;
    EXPECT_EQ(summary["sampled"], false);
    EXPECT_GE(summary["tracedNs"].get<uint64_t>(), 1000 * kNsPerMsTest);
    EXPECT_GT(summary["switches"].get<unsigned>(), 100u);
    EXPECT_EQ(summary["switches"].get<uint32_t>(), trace.kernelSwitches)
        << "the kernel's own switch count, read at the end";

    double shares = summary["noTask"]["share"];
    for (const Json& task : summary["tasks"]) {
        shares += task["share"].get<double>();
    }
    EXPECT_NEAR(shares, 1.0, 1e-9);

    // The sampler runs when its cyclic handler signals the semaphore it waits
    // on: a whole number of periods apart (more than one while it waited for
    // room in the full data queue instead), one period as a rule.
    std::set<double> released;
    for (const Json& wait : Slices(trace.events, kSampler, "wait")) {
        if (wait["name"] == kSamplerSemaphore) {
            released.insert(wait["ts"].get<double>() + wait["dur"].get<double>());
        }
    }
    std::vector<uint64_t> activations;
    for (const Json& run : Slices(trace.events, kSampler, "run")) {
        if (released.count(run["ts"].get<double>()) != 0) {
            activations.push_back(KernelMs(run));
        }
    }
    ExpectPeriodic(activations, kCyclicPeriodMs, "the sampler's activations");

    // The two background tasks of one priority take turns, a time slice each
    // (runs of one split where tasks of higher priority ran between): each
    // turn begins a slice after the last.
    std::vector<Json> background;
    for (uint32_t task : kSlicedTasks) {
        std::vector<Json> runs = Slices(trace.events, task, "run");
        background.insert(background.end(), runs.begin(), runs.end());
    }
    std::sort(background.begin(), background.end(),
              [](const Json& a, const Json& b) { return a["ts"].get<double>() < b["ts"].get<double>(); });
    std::vector<uint32_t> turns;
    std::vector<uint64_t> turnStarts;
    for (const Json& run : background) {
        if (turns.empty() || turns.back() != run["tid"].get<uint32_t>()) {
            turns.push_back(run["tid"].get<uint32_t>());
            turnStarts.push_back(KernelMs(run));
        }
    }
    turnStarts.erase(turnStarts.begin()); // the first began when the tasks first ran, not at a rotation
    for (uint32_t task : kSlicedTasks) {
        EXPECT_GE(std::count(turns.begin(), turns.end(), task) * 5, static_cast<long>(turns.size()) * 2)
            << "task " << task << " takes its turns";
    }
    ExpectPeriodic(turnStarts, kSlicePeriodMs, "the starts of the background tasks' turns");
    // A turn every slice; a stop the emulator's clock caught up at can let a
    // slice pass while tasks of higher priority run (no turn then), never add one.
    uint64_t tracedMs = summary["tracedNs"].get<uint64_t>() / kNsPerMsTest;
    double slices = static_cast<double>(tracedMs / kSlicePeriodMs);
    EXPECT_LE(static_cast<double>(turns.size()), slices + 1);
    EXPECT_GE(static_cast<double>(turns.size()), slices * 3 / 4) << "a turn every time slice";

    std::string text = ReadWhole(trace.directory + "/trace.json");
    EXPECT_EQ(CheckTraceEvents(text), std::vector<std::string>{});
    EXPECT_EQ(Count(text, R"("name":"thread_name")"), summary["tasks"].size() + 1)
        << "a track per task, and one of no task";
    EXPECT_GT(Count(text, R"("ph":"C")"), 100u) << "object counts every tick";
    std::filesystem::remove_all(trace.directory);
}

TEST(TraceOnQemu, TheTimelinePageDrawsALanePerTaskAndTheShareBarsInABrowser) {
    SKIP_WITHOUT_QEMU();
    if (kChromium.empty()) {
        GTEST_SKIP() << "chromium is not installed";
    }
    QemuTrace trace = TraceOnQemu(200);
    ASSERT_TRUE(trace.error.empty()) << trace.error;
    std::vector<std::string> args = {"--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + trace.directory + "/profile"};
    if (geteuid() == 0) {
        args.push_back("--no-sandbox"); // Chromium refuses to run as root with its sandbox
    }
    args.insert(args.end(), {"--dump-dom", "file://" + trace.directory + "/timeline.html"});
    HostRun browser = RunProgram(kChromium, args, kLimitSeconds);
    ASSERT_EQ(browser.status, 0) << browser.err;
    const std::string& dom = browser.out;
    EXPECT_NE(dom.find(R"(data-drawn="yes")"), std::string::npos) << "the page's script ran to its end";
    size_t tasks = trace.summary["tasks"].size();
    EXPECT_EQ(Count(dom, R"(class="lane")"), tasks);
    EXPECT_EQ(Count(dom, R"(class="share-bar")"), tasks + 1) << "a bar per task and one of no task";
    for (const Json& task : trace.summary["tasks"]) {
        std::string id = std::to_string(task["id"].get<uint32_t>());
        EXPECT_NE(dom.find(R"(class="lane" data-task=")" + id + "\""), std::string::npos) << "task " << id;
    }
    size_t runs = 0;
    size_t waits = 0;
    for (const Json& event : trace.events) {
        bool task = event["ph"] == "X" && event["tid"] != kNoTaskThreadTest;
        runs += task && event["cat"] == "run";
        waits += task && event["cat"] == "wait";
    }
    EXPECT_GT(waits, 10u);
    EXPECT_EQ(Count(dom, R"(class="run")"), runs) << "every run of the trace file";
    EXPECT_EQ(Count(dom, R"(class="wait")"), waits) << "every wait of the trace file";
    std::filesystem::remove_all(trace.directory);
}

TEST(TraceOnQemu, CtrlCEndsATraceUntilCtrlCWithNoWatchpointLeftAndTheBoardRunningAsFound) {
    SKIP_WITHOUT_QEMU();
    std::string directory = FreshDirectory();
    for (int tries = 0; tries < kEmulatorTries; ++tries) {
        Emulator emulator(kFirmwareElf, Emulator::Start::kRunning, kIcount);
        ASSERT_TRUE(emulator.Started());
        auto host = std::make_unique<ChildProcess>(
            std::vector<std::string>{CORVANE_HOST_PATH, "--elf", kFirmwareElf, "--gdb", emulator.Address(),
                                     "--trace", directory + "/trace.json", "--run-ms", "0"});
        host->AwaitErrorLine(kTracing, kLimitMs);
        host->Signal(SIGINT);
        int status = host->Finish(kLimitMs);
        if (status != 0 && emulator.Exited(kAbortMs)) {
            continue; // the emulator's own abort (see kEmulatorTries)
        }
        ASSERT_NE(host->Err().find(kTracing), std::string::npos) << host->Err();
        EXPECT_EQ(status, 0) << "Ctrl-C is how a trace without an end ends\n" << host->Err();
        EXPECT_NE(host->Out().find("traced "), std::string::npos) << host->Out();
        EXPECT_EQ(CheckTraceEvents(ReadWhole(directory + "/trace.json")), std::vector<std::string>{});

        // A plain session next: it finds the board running, and it runs on
        // without a stop of a watchpoint until the session halts it.
        HostPort address;
        std::string error;
        ASSERT_TRUE(ParseHostPort(emulator.Address(), address, error)) << error;
        GdbRemote remote(kLimitMs);
        ASSERT_TRUE(remote.Open(address, error)) << error;
        EXPECT_TRUE(remote.WasRunning()) << "left running, as it was found";
        std::string stop;
        ASSERT_TRUE(remote.RunUntilStop(300, {}, stop, error)) << error;
        EXPECT_EQ(stop.find("watch"), std::string::npos) << stop;
        EXPECT_TRUE(remote.Detach(error)) << error;
        std::filesystem::remove_all(directory);
        return;
    }
    FAIL() << "QEMU ended by itself in each of the tries";
}

} // namespace
