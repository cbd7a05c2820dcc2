// The bulk reader against the per-field reader: the same targets, stop by
// stop, through a view of every kind per reader. Both must send the same pane
// commands (handles aside) and leave the same panes; only the host reads may
// differ. The targets are the sample and reference kernels and a table of
// damaged kernels whose tables and blocks lie in unmapped memory or straddle
// the end of a mapped segment, read through hosts whose memory services
// answer a read they cannot serve whole in every usual way.
#include "reader_rig.h"
#include "target/host_read_behaviour.h"
#include "target/kernel_image.h"
#include "target/reference_target.h"
#include "target/sample_target.h"
#include "target/simulated_target.h"

#include "framework/win_app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kernel_image;

class TestApp : public CWinApp {};

// Memory the damaged kernels move their tables and blocks to.
constexpr uint32_t kSpareBase = 0x30000000;
constexpr uint32_t kUnmapped = 0x50000000;
constexpr uint32_t kWord = 4;

class Differential : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(window_.Create(error)) << error;
        app_.m_pMainWnd = window_.Object().Address();
    }

    // Opens every view on both readers, then runs `stops` target stops, each
    // after `advance` brought the target to it, comparing after every show.
    void Compare(TargetServices& target, unsigned stops, const std::function<void(unsigned)>& advance,
                 bool cortexM = true) {
        // A fresh server: panes of an earlier comparison may have had the
        // same handles.
        PaneServer server;
        server.Install(window_);
        server_ = &server;
        ReaderRig bulk(target, ReadStrategy::kBulk, server, cortexM);
        ReaderRig perField(target, ReadStrategy::kPerField, server, cortexM);
        for (unsigned view = 0; view < kRigViewCount; ++view) {
            Step(bulk, perField, view, "open", [view](ReaderRig& rig) { rig.Open(view); });
        }
        for (unsigned stop = 1; stop <= stops; ++stop) {
            advance(stop);
            for (unsigned view = 0; view < kRigViewCount; ++view) {
                Step(bulk, perField, view, "stop " + std::to_string(stop),
                     [view](ReaderRig& rig) { rig.TargetStop(view); });
            }
        }
        bulkReads_ = bulk.Reads();
        perFieldReads_ = perField.Reads();
        server_ = nullptr;
    }

    // One event for one view on both readers: the same commands, the same pane.
    void Step(ReaderRig& bulk, ReaderRig& perField, unsigned view, const std::string& when,
              const std::function<void(ReaderRig&)>& event) {
        SCOPED_TRACE(std::string(kRigViewNames[view]) + ", " + when);
        server_->ClearLog();
        bulk.TakeReads();
        event(bulk);
        lastReads_[view] = bulk.TakeReads();
        const std::vector<std::string> bulkLog = bulk.NormalizedLog();
        server_->ClearLog();
        event(perField);
        const std::vector<std::string> perFieldLog = perField.NormalizedLog();
        ASSERT_EQ(bulkLog.size(), perFieldLog.size());
        for (size_t i = 0; i < bulkLog.size(); ++i) {
            ASSERT_EQ(bulkLog[i], perFieldLog[i]) << "command " << i;
        }
        ASSERT_EQ(bulk.Render(view), perField.Render(view));
        commands_ += bulkLog.size();
    }

    TestApp app_;
    MainWindow window_;
    PaneServer* server_ = nullptr; // the server of the comparison running
    size_t commands_ = 0;
    size_t bulkReads_ = 0;
    size_t perFieldReads_ = 0;
    size_t lastReads_[kRigViewCount] = {}; // the bulk reader's, per view, at the last event
};

TEST_F(Differential, SampleTargetThroughItsScript) {
    for (bool cortexM : {true, false}) {
        SCOPED_TRACE(cortexM ? "Cortex-M" : "other core");
        SampleTarget sample;
        const unsigned stops = sample.DefaultStops() + 2; // and two idle stops
        Compare(sample.Services(), stops, [&sample](unsigned stop) {
            std::string error;
            ASSERT_TRUE(sample.NextStop(stop, error)) << error;
        });
        EXPECT_GT(commands_, 0u);
        EXPECT_LT(bulkReads_, perFieldReads_);
    }
}

TEST_F(Differential, ReferenceTarget) {
    ReferenceTarget reference;
    Compare(reference.Services(), reference.DefaultStops(), [&reference](unsigned stop) {
        std::string error;
        ASSERT_TRUE(reference.NextStop(stop, error)) << error;
    });
    EXPECT_GT(commands_, 0u);
    EXPECT_LT(bulkReads_ * 10, perFieldReads_);
    // At a stop after time moved on, a view reads one region of each area it
    // needs: the per-ID tables and the kind's information blocks in flash,
    // the wait queues or the system fields and the kind's control blocks in
    // RAM, those far apart in reads of their own. A region of one value
    // throughout may be a host's fill and is read field by field: the event
    // flags' initial patterns, all zero, cost one read each.
    constexpr size_t kAreas = 4;
    constexpr size_t kEventFlags = 16;
    constexpr size_t kSystemAreas = 2; // the system times in RAM, the configuration in flash
    const size_t most[kRigViewCount] = {kAreas, kAreas, kAreas + kEventFlags, kAreas, kAreas,
                                        kAreas, kAreas, kSystemAreas};
    for (unsigned view = 0; view < kRigViewCount; ++view) {
        EXPECT_LE(lastReads_[view], most[view]) << kRigViewNames[view];
    }
}

// A small kernel with objects of every kind, some created out of order so that
// not every kind's blocks lie side by side, and tasks waiting on each kind.
struct SmallKernel {
    explicit SmallKernel(const KernelImageConfig& config) : image(target, config) {
        std::vector<uint32_t> queues;
        for (int i = 0; i < 3; ++i) {
            sems.push_back(image.AddSemaphore(static_cast<uint8_t>(i), 1, 4));
        }
        flag = image.AddEventFlag(0x11, 0x01);
        image.AddEventFlag(0x22, 0x02);
        for (int i = 0; i < 3; ++i) {
            queues.push_back(image.AddDataQueue(4, static_cast<uint16_t>(i)));
            mailbox = image.AddMailbox();
            pool = image.AddMemoryPool(8, 32, static_cast<uint32_t>(8 - i));
            cyclic = image.AddCyclicHandler("Cyclic" + std::to_string(i), i % 2 == 0, 20 + i);
        }
        sems.push_back(image.AddSemaphore(2, 2, 2)); // apart from the others
        TaskSpec task;
        task.name = "Main";
        task.state = TaskState::kRunning;
        running = image.AddTask(task);
        const TaskSpec waiting[] = {
            Waiting("OnSem", TaskWait::kObject, sems[1], true, 30),
            Waiting("OnFlag", TaskWait::kObject, flag, false, 0),
            Waiting("Sender", TaskWait::kSend, queues[2], true, 5),
            Waiting("Receiver", TaskWait::kObject, queues[0], false, 0),
            Waiting("OnMailbox", TaskWait::kObject, mailbox, false, 0),
            Waiting("OnPool", TaskWait::kObject, pool, true, 100),
            Waiting("Sleeper", TaskWait::kSleep, 0, true, 7),
            Waiting("Delayed", TaskWait::kDelay, 0, true, 12),
        };
        for (const TaskSpec& spec : waiting) {
            tasks.push_back(image.AddTask(spec));
        }
        TaskSpec noContext;
        noContext.name = "NoContext";
        noContext.state = TaskState::kReady;
        noContext.stackUsed = 0; // no saved context: the stack pointer register decides
        tasks.push_back(image.AddTask(noContext));
        TaskSpec dormant;
        dormant.name = "Dormant";
        dormant.state = TaskState::kDormant;
        tasks.push_back(image.AddTask(dormant));
        image.SetRunning(running);
        image.PostMessage(mailbox);
        target.SetRegister("SP", image.ControlBlock(running)); // outside every task's stack
    }

    static TaskSpec Waiting(const char* name, TaskWait wait, uint32_t object, bool timeout, int32_t left) {
        TaskSpec spec;
        spec.name = name;
        spec.state = TaskState::kWaiting;
        spec.wait = wait;
        spec.waitObject = object;
        spec.withTimeout = timeout;
        spec.leftTime = left;
        spec.stackUsed = 0x40;
        return spec;
    }

    // A segment of `size` bytes at `base` holding a copy of `from`'s first bytes.
    void MapCopy(uint32_t base, uint32_t size, uint32_t from) {
        target.Memory().Map(base, size);
        std::vector<uint8_t> bytes(size);
        target.Memory().Read(from, size, bytes.data());
        target.Memory().Write(base, bytes.data(), size);
    }
    // Copies `size` bytes from `from` to `to`, both mapped.
    void CopyTo(uint32_t to, uint32_t size, uint32_t from) {
        std::vector<uint8_t> bytes(size);
        target.Memory().Read(from, size, bytes.data());
        target.Memory().Write(to, bytes.data(), size);
    }
    void SetConfigWord(const char* member, uint32_t value) {
        target.Memory().WriteU32(image.CnstblAddress() + image.MemberOffset("_kernel_cnstbl", member), value);
    }
    void SetControlAddress(uint32_t id, uint32_t address) {
        target.Memory().WriteU32(image.ControlTable() + kWord * id, address);
    }
    void SetInfoAddress(uint32_t id, uint32_t address) {
        target.Memory().WriteU32(image.InfoTable() + kWord * id, address);
    }

    SimulatedTarget target;
    KernelImage image;
    uint32_t running = 0;
    uint32_t flag = 0;
    uint32_t mailbox = 0;
    uint32_t pool = 0;
    uint32_t cyclic = 0;
    std::vector<uint32_t> sems;
    std::vector<uint32_t> tasks;
};

struct DamageCase {
    const char* name;
    KernelImageConfig config;
    std::function<void(SmallKernel&)> damage;         // before the views open
    std::function<void(SmallKernel&, unsigned)> stop; // at each stop, after time moved on
    unsigned stops = 3;
};

KernelImageConfig Config(unsigned idSize = 2, uint16_t version = 0x0210, uint32_t maxId = 127) {
    KernelImageConfig config;
    config.idSize = idSize;
    config.version = version;
    config.maxId = maxId;
    return config;
}

void NoChange(SmallKernel&, unsigned) {}
void Undamaged(SmallKernel&) {}

std::vector<DamageCase> DamageCases() {
    return {
        {"undamaged, 2-byte IDs", Config(), Undamaged, NoChange},
        {"1-byte IDs and narrow pool counts", Config(1, 0x01FF, 100), Undamaged, NoChange},
        {"4-byte IDs", Config(4), Undamaged, NoChange},
        {"attribute table unmapped", Config(), [](SmallKernel& k) { k.SetConfigWord("atrtbl", kUnmapped); },
         NoChange},
        {"attribute table straddles the end of its segment", Config(),
         [](SmallKernel& k) {
             k.MapCopy(kSpareBase, 20, k.image.AttributeTable());
             k.SetConfigWord("atrtbl", kSpareBase);
         },
         NoChange},
        {"control and information address tables straddle their segments", Config(),
         [](SmallKernel& k) {
             k.MapCopy(kSpareBase, kWord * 18, k.image.ControlTable());
             k.SetConfigWord("ctrtbl", kSpareBase);
             k.MapCopy(kSpareBase + 0x1000, kWord * 25, k.image.InfoTable());
             k.SetConfigWord("inftbl", kSpareBase + 0x1000);
         },
         NoChange},
        {"wait-queue array straddles the end of its segment", Config(),
         [](SmallKernel& k) {
             k.MapCopy(kSpareBase, 2 * 2 * 12, k.image.WaitQueues());
             k.SetConfigWord("waique", kSpareBase);
         },
         NoChange},
        {"control blocks in unmapped memory", Config(),
         [](SmallKernel& k) {
             k.SetControlAddress(k.tasks[0], kUnmapped);
             k.SetControlAddress(k.sems[0], kUnmapped + 0x100);
             k.SetControlAddress(k.cyclic, kUnmapped + 0x200);
             k.SetControlAddress(k.mailbox, 0);
         },
         NoChange},
        {"information blocks in unmapped memory", Config(),
         [](SmallKernel& k) {
             k.SetInfoAddress(k.tasks[1], kUnmapped);
             k.SetInfoAddress(k.pool, kUnmapped + 0x100);
             k.SetInfoAddress(k.flag, 0);
         },
         NoChange},
        {"blocks straddle the end of a mapped segment", Config(),
         [](SmallKernel& k) {
             // Each copy keeps the first 6 bytes of a block: later fields are unreadable.
             const uint32_t ids[] = {k.tasks[2], k.pool, k.cyclic, k.sems[0]};
             uint32_t base = kSpareBase;
             for (uint32_t id : ids) {
                 k.MapCopy(base, 6, k.image.ControlBlock(id));
                 k.SetControlAddress(id, base);
                 k.MapCopy(base + 0x100, 6, k.image.InfoBlock(id));
                 k.SetInfoAddress(id, base + 0x100);
                 base += 0x1000;
             }
         },
         NoChange},
        {"semaphore blocks on both sides of an unmapped hole", Config(),
         [](SmallKernel& k) {
             // Two segments a short gap apart, for control and for information
             // blocks: one region reads through each hole.
             constexpr uint32_t kSegment = 0x20;
             constexpr uint32_t kBlock = 0x10;
             constexpr uint32_t kInfoOffset = 0x1000;
             const uint32_t segments[] = {kSpareBase, kSpareBase + kSegment + 0x40};
             for (uint32_t segment : segments) {
                 k.target.Memory().Map(segment, kSegment);
                 k.target.Memory().Map(segment + kInfoOffset, kSegment);
             }
             for (uint32_t i = 0; i < k.sems.size(); ++i) {
                 const uint32_t at = segments[i / 2] + kBlock * (i % 2);
                 k.CopyTo(at, kBlock, k.image.ControlBlock(k.sems[i]));
                 k.SetControlAddress(k.sems[i], at);
                 k.CopyTo(at + kInfoOffset, kBlock, k.image.InfoBlock(k.sems[i]));
                 k.SetInfoAddress(k.sems[i], at + kInfoOffset);
             }
         },
         NoChange},
        {"equally strided blocks across unmapped gaps", Config(),
         [](SmallKernel& k) {
             // The semaphores' control blocks 0x800 apart, each in a segment
             // of its own: one region from the first to the last cannot be read.
             for (uint32_t i = 0; i < k.sems.size(); ++i) {
                 const uint32_t base = kSpareBase + 0x800 * i;
                 k.MapCopy(base, 0x10, k.image.ControlBlock(k.sems[i]));
                 k.SetControlAddress(k.sems[i], base);
             }
         },
         NoChange},
        // The walks cover 65,536 IDs: one stop after the first show.
        {"id_max 0xFFFFFFFF", Config(4), [](SmallKernel& k) { k.image.SetIdMaxWord(0xFFFFFFFF); }, NoChange,
         1},
        {"objects deleted and changing kind between stops", Config(), Undamaged,
         [](SmallKernel& k, unsigned stop) {
             if (stop == 1) {
                 k.image.SetAttribute(k.sems[1], 0); // a semaphore goes
                 k.image.SetAttribute(k.tasks[3], 0);
             }
             if (stop == 2) {
                 k.image.SetAttribute(k.sems[1], 0x50); // and comes back
                 k.image.SetAttribute(k.pool, 0x90);    // a pool now reads as a mailbox
             }
         }},
        {"a failing size expression until the second stop", Config(),
         [](SmallKernel& k) { k.target.FailExpression("sizeof (_kernel_mpf)"); },
         [](SmallKernel& k, unsigned stop) {
             if (stop == 2) {
                 k.target.ClearFailures();
             }
         }},
        {"kind tables declared larger than their memory", Config(),
         [](SmallKernel& k) {
             k.target.OverrideExpression("sizeof (_kernel_tcb)", 0xFFFF);
             k.target.OverrideExpression("sizeof (_kernel_sem)", 0xFFFF);
         },
         NoChange},
    };
}

// A host's memory service: what it can transfer, what it leaves where it
// cannot, and what it returns.
struct HostForm {
    PartialRead partial;
    ReadResult result;
    TransferLimits limits;
};

// Pages that fail inside a longer read: one among the kernel's tables in ROM,
// one among the wait queues and control blocks in RAM.
constexpr uint32_t kPage = 0x100;
constexpr TransferLimits kWholeWords{true, 0, 0};
constexpr TransferLimits kRomPageFails{false, kRomBase + kPage, kPage};
constexpr TransferLimits kRamPageFails{false, kRamBase + kPage, kPage};

std::string Describe(const HostForm& host) {
    std::string text =
        std::string("the host ") + PartialReadName(host.partial) + ", " + ReadResultName(host.result);
    if (host.limits.wholeWordsOnly) {
        text += ", moves whole words only";
    }
    if (host.limits.pageSize != 0) {
        char page[64];
        std::snprintf(page, sizeof page, ", fails the page at 0x%08X inside a read", host.limits.failingPage);
        text += page;
    }
    return text;
}

// The memory services of hosts: every way of leaving a read that touches
// unreadable memory, each with two kinds of result, every kind of result
// with two ways (the result decides nothing, so not every pair is needed);
// hosts that write what they could not read and say so by the count they
// return; and hosts that cannot move every readable byte of a long read.
constexpr HostForm kHosts[] = {
    {PartialRead::kUntouched, ReadResult::kHonest, {}},
    {PartialRead::kUntouched, ReadResult::kOne, {}},
    {PartialRead::kPrefix, ReadResult::kBytesCopied, {}},
    {PartialRead::kPrefix, ReadResult::kZero, {}},
    {PartialRead::kSuffix, ReadResult::kRandom, {}},
    {PartialRead::kSuffix, ReadResult::kBytesCopied, {}},
    {PartialRead::kHoles, ReadResult::kOne, {}},
    {PartialRead::kHoles, ReadResult::kRandom, {}},
    {PartialRead::kZeroFill, ReadResult::kZero, {}},
    {PartialRead::kZeroFill, ReadResult::kHonest, {}},
    {PartialRead::kOnesFill, ReadResult::kRandom, {}},
    {PartialRead::kOnesFill, ReadResult::kOne, {}},
    {PartialRead::kPatternFill, ReadResult::kZero, {}},
    {PartialRead::kPatternFill, ReadResult::kOne, {}},
    {PartialRead::kPrefixZeroFill, ReadResult::kBytesCopied, {}},
    {PartialRead::kPrefixOnesFill, ReadResult::kBytesCopied, {}},
    {PartialRead::kHolesZeroFill, ReadResult::kBytesCopied, kRomPageFails},
    {PartialRead::kHolesZeroFill, ReadResult::kBytesCopied, kRamPageFails},
    {PartialRead::kHoles, ReadResult::kHonest, kRomPageFails},
    {PartialRead::kUntouched, ReadResult::kBytesCopied, kRamPageFails},
    {PartialRead::kPrefix, ReadResult::kBytesCopied, kRamPageFails},
    {PartialRead::kHoles, ReadResult::kBytesCopied, kWholeWords},
    {PartialRead::kHoles, ReadResult::kOne, kWholeWords},
};

// The first form moves any range whole: the others cost a refresh at most
// twice its reads.
static_assert(kHosts[0].partial == PartialRead::kUntouched && kHosts[0].result == ReadResult::kHonest,
              "the first host moves any range whole");

TEST_F(Differential, DamagedKernelsOnEveryHost) {
    for (const DamageCase& c : DamageCases()) {
        size_t wholeRange = 0;
        for (const HostForm& form : kHosts) {
            SCOPED_TRACE(std::string(c.name) + "; " + Describe(form));
            SmallKernel kernel(c.config);
            HostReadBehaviour host(kernel.target, form.partial, form.result, form.limits);
            c.damage(kernel);
            Compare(host, c.stops, [&](unsigned stop) {
                kernel.image.AdvanceTime(3);
                c.stop(kernel, stop);
            });
            if (HasFatalFailure()) {
                return;
            }
            wholeRange = &form == kHosts ? bulkReads_ : wholeRange;
            EXPECT_LE(bulkReads_, 2 * wholeRange);
        }
    }
}

// On the reference kernel, which every host but those that cannot move some
// readable bytes reads whole, the bulk reader keeps its savings on all.
TEST_F(Differential, ReferenceTargetOnEveryHost) {
    size_t wholeRange = 0;
    for (const HostForm& form : kHosts) {
        SCOPED_TRACE(Describe(form));
        ReferenceTarget reference;
        HostReadBehaviour host(static_cast<SimulatedTarget&>(reference.Services()), form.partial, form.result,
                               form.limits);
        Compare(host, reference.DefaultStops(), [&reference](unsigned stop) {
            std::string error;
            ASSERT_TRUE(reference.NextStop(stop, error)) << error;
        });
        if (HasFatalFailure()) {
            return;
        }
        wholeRange = &form == kHosts ? bulkReads_ : wholeRange;
        EXPECT_LE(bulkReads_, 2 * wholeRange);
    }
}

// Hosts that answer every successful read with 0 (or with a byte count)
// keep the bulk reader's savings: its reads are those on a host answering 1.
TEST_F(Differential, BulkSavingsDoNotDependOnTheResultValue) {
    std::vector<size_t> bulkReads;
    for (ReadResult result : {ReadResult::kHonest, ReadResult::kZero, ReadResult::kBytesCopied}) {
        SCOPED_TRACE(ReadResultName(result));
        ReferenceTarget reference;
        HostReadBehaviour host(static_cast<SimulatedTarget&>(reference.Services()), PartialRead::kUntouched,
                               result);
        Compare(host, reference.DefaultStops(), [&reference](unsigned stop) {
            std::string error;
            ASSERT_TRUE(reference.NextStop(stop, error)) << error;
        });
        bulkReads.push_back(bulkReads_);
        EXPECT_LT(bulkReads_ * 10, perFieldReads_);
    }
    EXPECT_EQ(bulkReads, std::vector<size_t>(bulkReads.size(), bulkReads.front()));
}

} // namespace
