// Fuzzes the whole plug-in over a target whose kernel the input decides: the
// layout (ID width, version word, tick, id_max), the objects of every kind and
// their states, then a script of corruptions (raw writes into the kernel's
// tables and blocks, pointers into unmapped memory, failing size expressions,
// renamed or re-kinded debug information, long symbol names) interleaved with
// target stops, re-registrations, opens, closes and pane callbacks; at every
// stop corvane-host's own views (stack peaks, every waiter) over the panes
// that are open.
#include "fuzz_session.h"
#include "host_views.h"
#include "kernel_image.h"
#include "sample_target.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

constexpr unsigned kMaxTasks = 12;
constexpr unsigned kMaxObjectsPerKind = 4;
constexpr unsigned kMaxOperations = 48;
constexpr unsigned kMaxStops = 6;
constexpr size_t kMaxNameLength = 5000;
constexpr unsigned kMaxLeftTime = 100000;
constexpr uint32_t kCorruptibleRam = 0x4000; // where the kernel's tables and blocks lie
constexpr uint32_t kConfigTableBytes = 32;

const char* const kSizeExpressions[] = {
    "sizeof (_kernel_cnstbl.id_max)", "sizeof (_kernel_ver)", "sizeof (_kernel_cnstbl)",
    "sizeof (_kernel_systbl)",        "sizeof (_kernel_tcb)", "sizeof (_kernel_sem)",
    "sizeof (_kernel_flg)",           "sizeof (_kernel_dtq)", "sizeof (_kernel_mbx)",
    "sizeof (_kernel_mpf)",           "sizeof (_kernel_cyc)", "`SP",
};
const char* const kSymbols[] = {"_kernel_cnstbl", "_kernel_systbl",  "_kernel_tcb",
                                "_kernel_ver",    "_kernel_version", "Image$$CSTACK$$ZI$$Limit"};
const char* const kTcbMembers[] = {"rtime",  "nid",  "pid", "msts", "catr",
                                   "wobjid", "cpri", "wup", "act",  "ctx"};
const char* const kDevices[] = {"STM32F407 (ARM Cortex-M4)", "SH7216", "RX62N", "LPC1768 (ARM Cortex-M3)"};
const uint32_t kInterestingWords[] = {0, 1, 0x7F, 0xFF, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};

template <typename T, size_t N> const T& Pick(FuzzedDataProvider& in, const T (&table)[N]) {
    return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

uint32_t Word(FuzzedDataProvider& in, KernelImage& image) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return Pick(in, kInterestingWords);
    case 1: // somewhere in the kernel's RAM
        return kernel_image::kRamBase + in.ConsumeIntegralInRange<uint32_t>(0, kernel_image::kRamSize + 64);
    case 2: // the attribute table itself
        return image.AttributeTable() + in.ConsumeIntegralInRange<uint32_t>(0, 16);
    default:
        return in.ConsumeIntegral<uint32_t>();
    }
}

KernelImageConfig Config(FuzzedDataProvider& in) {
    static const unsigned kIdSizes[] = {1, 2, 4};
    KernelImageConfig config;
    config.idSize = Pick(in, kIdSizes);
    config.maxId = in.ConsumeIntegralInRange<uint32_t>(0, 96);
    config.version = in.ConsumeIntegral<uint16_t>();
    config.productId = in.ConsumeIntegral<uint16_t>();
    config.specification = in.ConsumeIntegral<uint16_t>();
    config.tick = in.ConsumeIntegral<uint16_t>();
    config.tskpriMax = in.ConsumeIntegral<uint8_t>();
    config.stackLimitSymbol = in.ConsumeBool();
    config.mainStackTop = in.ConsumeIntegral<uint32_t>();
    if (in.ConsumeBool()) {
        config.stackFill = in.ConsumeIntegral<uint8_t>();
    }
    return config;
}

TaskSpec Task(FuzzedDataProvider& in, unsigned index) {
    TaskSpec task;
    task.name = "task" + std::to_string(index);
    task.priority = in.ConsumeIntegral<uint8_t>();
    task.state = static_cast<TaskState>(in.ConsumeIntegralInRange(0, static_cast<int>(TaskState::kDormant)));
    task.wait = static_cast<TaskWait>(in.ConsumeIntegralInRange(0, static_cast<int>(TaskWait::kSend)));
    task.waitObject = in.ConsumeIntegralInRange<uint32_t>(0, 40);
    task.withTimeout = in.ConsumeBool();
    task.leftTime = in.ConsumeIntegralInRange<int32_t>(-static_cast<int32_t>(kMaxLeftTime), kMaxLeftTime);
    task.stackSize = in.ConsumeIntegralInRange<uint32_t>(0, 0x800);
    task.stackUsed = in.ConsumeIntegralInRange<uint32_t>(0, 0x900);
    task.stackPeak = in.ConsumeIntegralInRange<uint32_t>(0, 0x900);
    if (in.ConsumeBool()) {
        task.ctx = in.ConsumeIntegral<uint32_t>();
    }
    task.statusByte = in.ConsumeIntegralInRange(-1, 255);
    return task;
}

void AddObjects(FuzzedDataProvider& in, KernelImage& image) {
    unsigned tasks = in.ConsumeIntegralInRange(0u, kMaxTasks);
    for (unsigned i = 0; i < tasks && image.NextId() <= image.Config().maxId; ++i) {
        image.AddTask(Task(in, i));
    }
    auto count = [&in] { return in.ConsumeIntegralInRange(0u, kMaxObjectsPerKind); };
    auto room = [&image] { return image.NextId() + 1 <= image.Config().maxId; };
    for (unsigned i = count(); i > 0 && room(); --i) {
        uint8_t count0 = in.ConsumeIntegral<uint8_t>();
        uint8_t initial = in.ConsumeIntegral<uint8_t>();
        image.AddSemaphore(count0, initial, in.ConsumeIntegral<uint8_t>());
    }
    for (unsigned i = count(); i > 0 && room(); --i) {
        uint32_t pattern = in.ConsumeIntegral<uint32_t>();
        image.AddEventFlag(pattern, in.ConsumeIntegral<uint32_t>());
    }
    for (unsigned i = count(); i > 0 && room(); --i) {
        uint32_t capacity = in.ConsumeIntegral<uint32_t>();
        image.AddDataQueue(capacity, in.ConsumeIntegral<uint16_t>());
    }
    for (unsigned i = count(); i > 0 && room(); --i) {
        uint32_t mailbox = image.AddMailbox();
        for (unsigned m = in.ConsumeIntegralInRange(0, 3); m > 0; --m) {
            image.PostMessage(mailbox);
        }
    }
    for (unsigned i = count(); i > 0 && room(); --i) {
        uint32_t blocks = in.ConsumeIntegral<uint32_t>();
        uint32_t blockSize = in.ConsumeIntegral<uint32_t>();
        image.AddMemoryPool(blocks, blockSize, in.ConsumeIntegral<uint32_t>());
    }
    for (unsigned i = count(); i > 0 && room(); --i) {
        bool running = in.ConsumeBool();
        image.AddCyclicHandler(
            "cyclic" + std::to_string(i), running,
            in.ConsumeIntegralInRange<int32_t>(-static_cast<int32_t>(kMaxLeftTime), kMaxLeftTime));
    }
}

enum Operation {
    kWriteByte,
    kWriteWord,
    kSetAttribute,
    kSetWaitQueueHead,
    kSetIdMax,
    kSetTick,
    kSetVersionPointer,
    kFailExpression,
    kClearFailures,
    kRenameMember,
    kSetTcbKind,
    kRemoveSymbol,
    kLongCodeName,
    kSetBlockWord,
    kSetConfigWord,
    kSetTableEntry,
    kAdvanceTime,
    kSetRunning,
    kSetRegister,
    kStop,
    kReRegister,
    kClose,
    kOpen,
    kPaneCallback,
    kOperationCount
};

void Corrupt(FuzzedDataProvider& in, Operation op, KernelImage& image, SimulatedTarget& target) {
    uint32_t id = in.ConsumeIntegralInRange<uint32_t>(0, image.Config().maxId + 1);
    switch (op) {
    case kWriteByte: {
        uint32_t at = kernel_image::kRamBase + in.ConsumeIntegralInRange<uint32_t>(0, kCorruptibleRam);
        target.Memory().WriteU8(at, in.ConsumeIntegral<uint8_t>());
        break;
    }
    case kWriteWord: {
        uint32_t at = kernel_image::kRamBase + in.ConsumeIntegralInRange<uint32_t>(0, kCorruptibleRam);
        target.Memory().WriteU32(at, Word(in, image));
        break;
    }
    case kSetAttribute:
        image.SetAttribute(id, in.ConsumeIntegral<uint8_t>());
        break;
    case kSetWaitQueueHead:
        image.SetWaitQueueHead(id, Word(in, image));
        break;
    case kSetIdMax:
        image.SetIdMaxWord(Word(in, image));
        break;
    case kSetTick:
        image.SetTickWord(in.ConsumeIntegral<uint16_t>());
        break;
    case kSetVersionPointer:
        image.SetVersionPointer(in.ConsumeBool() ? image.VersionRecordAddress() : Word(in, image));
        break;
    case kFailExpression:
        target.FailExpression(Pick(in, kSizeExpressions));
        break;
    case kClearFailures:
        target.ClearFailures();
        break;
    case kRenameMember: {
        std::string name = in.ConsumeBool() ? "MSTS" : in.ConsumeRandomLengthString(kMaxNameLength);
        target.Symbols().RenameMember(image.TcbStruct(), Pick(in, kTcbMembers), name);
        break;
    }
    case kSetTcbKind: {
        TypeRef type = in.ConsumeBool() ? image.TcbArray() : image.TcbStruct();
        target.Symbols().SetKind(type, in.ConsumeIntegral<uint8_t>());
        break;
    }
    case kRemoveSymbol:
        target.Symbols().RemoveSymbol(Pick(in, kSymbols));
        break;
    case kLongCodeName:
        if (id >= 1 && image.NextId() > 1) {
            uint32_t entry = image.Task(1).entry & ~1u;
            target.Symbols().AddCodeSymbol(
                std::string(in.ConsumeIntegralInRange<size_t>(1, kMaxNameLength), 'n'), entry, 2);
        }
        break;
    case kSetBlockWord: {
        static const unsigned kWidths[] = {1, 2, 4};
        uint32_t offset = in.ConsumeIntegralInRange<uint32_t>(0, 24);
        bool info = in.ConsumeBool();
        uint32_t value = Word(in, image);
        unsigned width = Pick(in, kWidths);
        if (info) {
            image.SetInfoBlockWord(id, offset, value, width);
        } else {
            image.SetControlBlockWord(id, offset, value, width);
        }
        break;
    }
    case kSetConfigWord: { // the table pointers, tick and id_max of _kernel_cnstbl
        uint32_t at = image.CnstblAddress() + in.ConsumeIntegralInRange<uint32_t>(0, kConfigTableBytes);
        target.Memory().WriteU32(at, Word(in, image));
        break;
    }
    case kSetTableEntry: { // an information or control block address
        uint32_t at = (in.ConsumeBool() ? image.InfoTable() : image.ControlTable()) + 4 * id;
        target.Memory().WriteU32(at, Word(in, image));
        break;
    }
    case kAdvanceTime:
        image.AdvanceTime(in.ConsumeIntegral<uint32_t>());
        break;
    case kSetRunning:
        image.SetRunning(id);
        break;
    case kSetRegister:
        target.SetRegister("SP", Word(in, image));
        break;
    default:
        break;
    }
}

// The kernel a run starts from: the built-in sample target, or one that the
// input lays out.
struct StartingKernel {
    std::optional<SampleTarget> sample;
    SimulatedTarget built;
    std::unique_ptr<KernelImage> builtImage;
    KernelImage* image = nullptr;
    SimulatedTarget* target = nullptr; // the image's
};

bool Start(FuzzedDataProvider& in, StartingKernel& kernel) {
    if (in.ConsumeBool()) {
        kernel.image = &kernel.sample.emplace().Image();
        kernel.target = &kernel.sample->Target();
        return true;
    }
    try {
        kernel.builtImage = std::make_unique<KernelImage>(kernel.built, Config(in));
        kernel.image = kernel.builtImage.get();
        kernel.target = &kernel.built;
        AddObjects(in, *kernel.image);
    } catch (const std::exception&) {
        return false; // a kernel the builder cannot lay out is no input for the plug-in
    }
    kernel.built.SetRegister("SP", Word(in, *kernel.image));
    return true;
}

// A stop of the plug-in's open views, then of corvane-host's over them.
void Stop(FuzzSession& session, HostViews& views, SimulatedTarget& target) {
    session.TargetStop();
    std::map<std::string, PaneSnapshot> panes;
    for (auto& pane : session.Session().Panes()) {
        panes[WithoutAccessKey(pane->label)] = session.Session().Snapshot(*pane);
    }
    PaneLookup lookup = [&panes](const std::string& title) -> const PaneSnapshot* {
        auto found = panes.find(title);
        return found == panes.end() ? nullptr : &found->second;
    };
    for (const char* view : {"Stacks", "Waiters"}) {
        views.Refresh(*FindHostView(view), lookup, target, &target.Symbols());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    StartingKernel kernel;
    if (!Start(in, kernel)) {
        return 0;
    }
    KernelImage& image = *kernel.image;
    SimulatedTarget& target = *kernel.target;

    FuzzSession session(target, Pick(in, kDevices));
    session.OpenAll();
    HostViewOptions options;
    if (in.ConsumeBool()) {
        options.stackFill = in.ConsumeIntegral<uint8_t>();
    }
    HostViews views(options);
    unsigned stops = 0;
    for (unsigned n = 0; n < kMaxOperations && in.remaining_bytes() > 0; ++n) {
        Operation op = static_cast<Operation>(in.ConsumeIntegralInRange<int>(0, kOperationCount - 1));
        switch (op) {
        case kStop:
            if (stops++ < kMaxStops) {
                Stop(session, views, target);
            }
            break;
        case kReRegister:
            session.Handshake();
            break;
        case kClose: {
            uint8_t pane = in.ConsumeIntegral<uint8_t>();
            session.Close(pane, in.ConsumeBool());
            break;
        }
        case kOpen:
            session.Open(in.ConsumeIntegral<uint8_t>());
            break;
        case kPaneCallback: {
            uint8_t pane = in.ConsumeIntegral<uint8_t>();
            bool subscribe = in.ConsumeBool();
            uint32_t eventCode = in.ConsumeIntegral<uint32_t>();
            session.PaneCallback(pane, subscribe, eventCode, in.ConsumeIntegral<uint32_t>());
            break;
        }
        default:
            try {
                Corrupt(in, op, image, target);
            } catch (const std::exception&) {
                // The builder refused the change (no such object); the target stays as it was.
            }
            break;
        }
    }
    Stop(session, views, target);
    return 0;
}
