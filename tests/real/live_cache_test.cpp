// The stop's memory cache on a live target behind a scripted server that
// runs the demo firmware: each byte read once a stop and again after the
// target ran or was written, device registers read as asked every time, the
// read-only bytes from the file only where the target holds them, and the
// RAM that the server's memory map names read ahead.
#include "elf_program.h"
#include "fake_gdb_stub.h"
#include "firmware_layout.h"
#include "host_runner.h"
#include "live_target.h"
#include "program_stub.h"
#include "real_fixture.h"
#include "rsp_text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

constexpr unsigned kLimitSeconds = 60;
constexpr uint32_t kDeviceRegister = 0x400FE060; // the board's clock configuration
constexpr unsigned kRunMs = 10;

// The memory reads among `requests` from index `from` on, as "ADDRESS,LENGTH".
std::vector<std::string> MemoryReads(const std::vector<std::string>& requests, size_t from = 0) {
    // Callers pass the request count taken before a step as `from`, so reads made while connecting
    // are left out. The leading 'm' is dropped from each entry.
    std::vector<std::string> reads;
    for (size_t i = from; i < requests.size(); ++i) {
        if (requests[i][0] == 'm') {
            reads.push_back(requests[i].substr(1));
        }
    }
    return reads;
}

// Holds a stub and a target loaded from the same ELF file, so their bytes agree until a test
// changes the stub's. SetUp does not connect them: a test first arranges the stub's memory, then
// calls Open().
class LiveCache : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_FIRMWARE();
        std::string error;
        ASSERT_TRUE(stub.Load(kFirmwareElf, error)) << error;
        ASSERT_TRUE(LoadElfProgram(kFirmwareElf, target, info, error)) << error;
        // The sections tell the target which bytes the file can vouch for, so they are declared
        // before the connection is opened.
        target.DeclareProgram(info.facts.sections, kFirmwareElf);
        ASSERT_TRUE(target.Symbols().AddressOf("_kernel_systbl", ram));
        ASSERT_TRUE(target.Symbols().AddressOf("_kernel_cnstbl", flash));
    }
    // A failed ASSERT here leaves only this helper; the calling test goes on and fails at its
    // first read.
    void Open() {
        stub.Start();
        std::string error;
        HostPort address;
        ASSERT_TRUE(ParseHostPort(stub.Address(), address, error)) << error;
        ASSERT_TRUE(target.Open(address, error)) << error;
    }
    // Uses EXPECT, since ASSERT needs a function that returns void. The bytes are put together
    // little-endian, as the target stores them.
    uint32_t Read32(uint32_t address) {
        uint8_t bytes[4] = {};
        EXPECT_EQ(target.ReadMemory(address, 4, bytes), 1u) << std::hex << address;
        return Le32(bytes);
    }
    // Lets the target run for kRunMs and halts it again, which ends the life of the bytes read at
    // the previous stop.
    void Stop() {
        std::string error;
        ASSERT_TRUE(target.Step(kRunMs, error)) << error;
    }
    // A mark in the stub's log: reads from this index on were caused by what follows.
    size_t Requests() { return stub.Requests().size(); }

    ProgramStub stub;
    LiveTarget target{LiveTargetOptions{}};
    ElfProgramInfo info;
    uint32_t ram = 0;
    uint32_t flash = 0;
};

TEST_F(LiveCache, EachByteIsReadOnceAStopAndAgainOnceTheTargetRanOrWasWritten) {
    // The word at `ram` grows by one at each stop, so a stale byte shows as the old value and not
    // as first + 1.
    stub.AdvanceAtEveryStop(ram, 1);
    Open();
    size_t before = Requests();
    uint32_t first = Read32(ram);
    EXPECT_EQ(Read32(ram), first);
    // Two calls of Read32, one request on the wire: the second was answered from the cache.
    EXPECT_EQ(MemoryReads(stub.Requests(), before).size(), 1u);

    Stop();
    EXPECT_EQ(Read32(ram), first + 1) << "a stop after a resume shows no byte from before it";
    // A write by anyone sharing the connection (a debugger through the server).
    std::string error;
    std::string reply;
    // The packet goes straight to the link, past the target's own methods, so the cache has to
    // notice the write on the connection itself. The data is in memory order: bytes 78 56 34 12
    // read back little-endian as 0x12345678.
    ASSERT_TRUE(target.Remote().Link().Send("M" + HexNumber(ram) + ",4:78563412", error)) << error;
    // The reply is taken off the link here, or the next read would find it waiting in place of its
    // own answer.
    ASSERT_TRUE(target.Remote().Link().ReceivePacket(target.Remote().Link().ReplyDeadline(), reply, error));
    EXPECT_EQ(Read32(ram), 0x12345678u) << "a write is seen by the next read";
}

TEST_F(LiveCache, ReadOnlyBytesComeFromTheFileOnceTheTargetWasSeenToHoldThem) {
    Open();
    // This first read goes to the target and lets its bytes be compared with the file's. They
    // agree, so there is no finding to take.
    uint32_t word = Read32(flash);
    EXPECT_TRUE(target.TakeFinding().empty());
    // Two stops show that the agreement outlives a resume: RAM bytes would be read again here,
    // while these cost no memory read at all.
    for (int stop = 0; stop < 2; ++stop) {
        Stop();
        size_t before = Requests();
        EXPECT_EQ(Read32(flash), word);
        EXPECT_TRUE(MemoryReads(stub.Requests(), before).empty()) << "stop " << stop;
    }
}

TEST_F(LiveCache, ATargetWhoseFlashDiffersFromTheFileIsReadNotServedFromTheFile) {
    // Changed before Open(), so the target differs from the file from the first read on.
    stub.Set(flash, 0x00140028, 4); // another tick and ID bound
    Open();
    EXPECT_EQ(Read32(flash), 0x00140028u);
    std::string finding = target.TakeFinding();
    EXPECT_NE(finding.find("does it run that program?"), std::string::npos) << finding;
    // TakeFinding hands the text over and clears it, so a second call returns nothing until there
    // is something new to tell.
    EXPECT_TRUE(target.TakeFinding().empty()) << "said once";
    Stop();
    size_t before = Requests();
    EXPECT_EQ(Read32(flash), 0x00140028u);
    // One read after the stop shows that the bytes came from the target again, neither from the
    // file nor from the previous stop.
    EXPECT_EQ(MemoryReads(stub.Requests(), before).size(), 1u);
}

TEST_F(LiveCache, CorvaneHostShowsTheTargetsFlashWhereItDiffersFromTheFile) {
    stub.Set(flash + firmware_layout.cnstbl[4], 20, 2); // the tick: 20 ms, where the file says 10
    stub.Start();
    HostRun run = RunCorvaneHost({"--elf", kFirmwareElf, "--gdb", stub.Address(), "--stops", "3", "--run-ms",
                                  "10", "--view", "System"},
                                 kLimitSeconds);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LinesWith(run.out, {"Tick Time", "20 ms"}).size(), 3u) << run.out;
    // Three stops print the target's tick, yet the warning about the difference appears once for
    // the whole run.
    EXPECT_EQ(LinesWith(run.err, {"in its read-only sections", "does it run that program?"}).size(), 1u)
        << run.err;
}

// The firmware's live target on a stub whose every byte reads.
std::unique_ptr<LiveTarget> OpenOn(FakeGdbStub& stub) {
    auto target = std::make_unique<LiveTarget>(LiveTargetOptions{});
    ElfProgramInfo info;
    std::string error;
    HostPort address;
    // The && chain stops at the first failure, so `error` keeps the words of the step that failed.
    bool open =
        LoadElfProgram(kFirmwareElf, *target, info, error) && ParseHostPort(stub.Address(), address, error);
    target->DeclareProgram(info.facts.sections, kFirmwareElf);
    open = open && target->Open(address, error);
    EXPECT_TRUE(open) << error;
    // Null tells the caller that opening failed; each test asserts on it before using the target.
    return open ? std::move(target) : nullptr;
}

TEST(LiveCacheOnAnyMemory, ADeviceRegisterIsReadExactlyAsAskedEveryTime) {
    SKIP_WITHOUT_FIRMWARE();
    FakeGdbStub stub(FakeGdbStub::Healthy);
    std::unique_ptr<LiveTarget> target = OpenOn(stub);
    ASSERT_NE(target, nullptr);
    size_t before = stub.Requests().size();
    uint8_t bytes[4];
    EXPECT_EQ(target->ReadMemory(kDeviceRegister, 4, bytes), 1u);
    EXPECT_EQ(target->ReadMemory(kDeviceRegister, 4, bytes), 1u);
    // Reading a device register can change the device, so the request may be neither widened nor
    // answered from the cache: two calls must give two identical requests of exactly 4 bytes.
    std::string asked = HexNumber(kDeviceRegister) + ",4";
    EXPECT_EQ(MemoryReads(stub.Requests(), before), (std::vector<std::string>{asked, asked}));
}

TEST(LiveCacheOnAnyMemory, TheRamOfTheServersMemoryMapIsReadAhead) {
    SKIP_WITHOUT_FIRMWARE();
    constexpr char kMap[] =
        "l<memory-map><memory type=\"ram\" start=\"0x30000000\" length=\"0x1000\"/></memory-map>";
    // The same read is made with and without a memory map on offer, so the map alone accounts for
    // the difference.
    for (bool mapped : {false, true}) {
        FakeGdbStub stub([mapped, &kMap](const std::string& request) {
            if (request.rfind("qSupported", 0) == 0) {
                return std::vector<StubAction>{
                    StubAction::Reply(mapped ? "PacketSize=1000;qXfer:memory-map:read+" : "PacketSize=1000")};
            }
            if (request.rfind("qXfer:memory-map:read::0,", 0) == 0) {
                // The 'l' that starts kMap marks the last piece of a qXfer transfer, so the map
                // arrives whole in one reply.
                return std::vector<StubAction>{StubAction::Reply(kMap)};
            }
            return FakeGdbStub::Healthy(request);
        });
        std::unique_ptr<LiveTarget> target = OpenOn(stub);
        ASSERT_NE(target, nullptr);
        uint8_t bytes[4];
        ASSERT_EQ(target->ReadMemory(0x30000010, 4, bytes), 1u);
        // Asked for 4 bytes at 0x30000010, the target fetches the 64-byte block around them,
        // 0x30000000 to 0x3000003F, once the map names that range as RAM. Without the map it asks
        // for just the 4 bytes.
        EXPECT_EQ(MemoryReads(stub.Requests()).back(), mapped ? "30000000,40" : "30000010,4") << mapped;
    }
}

// What a recorder sharing the connection does (--trace: its runs to a
// watchpoint and its single steps, through Remote()) drops the stop's bytes
// as corvane-host's own runs do.
TEST(LiveCacheOnAnyMemory, ARunOrAStepThroughTheSharedConnectionShowsNoByteFromBeforeIt) {
    SKIP_WITHOUT_FIRMWARE();
    // Each memory byte reads as the number of resumes so far, so a value tells which stop it was
    // read at.
    std::atomic<unsigned> runs{0};
    FakeGdbStub stub([&runs](const std::string& request) {
        if (request == "vCont;s" || request == "s") {
            ++runs;
            return std::vector<StubAction>{StubAction::Reply("T05thread:01;")};
        }
        // A continue is counted here but answered by the healthy stub below, whereas a step gets
        // its stop reply at once.
        if (request == "vCont;c") {
            ++runs;
        }
        if (request[0] == 'm') {
            return FakeGdbStub::MemoryReply(request,
                                            [&runs](uint32_t) { return static_cast<uint8_t>(runs); });
        }
        return FakeGdbStub::Healthy(request);
    });
    std::unique_ptr<LiveTarget> target = OpenOn(stub);
    ASSERT_NE(target, nullptr);
    constexpr uint32_t kRam = 0x20000100;
    auto byte = [&target] {
        // A start value that no expected count equals, so a read that left it untouched would fail
        // the comparison.
        uint8_t value = 0xEE;
        EXPECT_EQ(target->ReadMemory(kRam, 1, &value), 1u);
        return value;
    };
    EXPECT_EQ(byte(), 0);
    std::string error;
    // Steps through Remote(), not through the target's own Step, so the cache must learn of the
    // resume from the shared connection.
    ASSERT_TRUE(target->Remote().StepInstruction(error)) << error;
    EXPECT_EQ(byte(), 1) << "after a step";
    std::string stop;
    ASSERT_TRUE(target->Remote().RunUntilStop(kRunMs, {}, stop, error)) << error;
    EXPECT_EQ(byte(), 2) << "after a run";
}

} // namespace
