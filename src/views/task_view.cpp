// Tasks: every column, the running task's colour, the state and wait-cause
// texts, the time left until a timeout and the use of the stack.
#include "views/task_view.h"

#include "views/left_time.h"

namespace {

constexpr bool kColouredRows = true;
// Red 140, green 180, blue 160.
constexpr int32_t kRunningColour = 0xA0B48C;

constexpr uint32_t kByteWidth = 1;
// `run` is read 2 bytes wide (object numbers are 16-bit), or 1 byte wide with
// 1-byte IDs, where the byte after it belongs to the next member.
constexpr uint32_t kRunWidth = 2;
constexpr uint32_t kWordWidth = 4;
constexpr char kStackPointerRegister[] = "SP";
constexpr uint32_t kMainStackEndBelowLimit = 8;

// Bits of the state byte.
constexpr uint32_t kWaitSuspendedBit = 0x20;
constexpr uint32_t kStateMask = 0x16;
constexpr uint32_t kStateReady = 0x02;
constexpr uint32_t kStateWaiting = 0x04;
constexpr uint32_t kStateDormant = 0x10;
constexpr uint32_t kSleepingBit = 0x40;
constexpr uint32_t kTimeoutBit = 0x80;

constexpr uint64_t kPercent = 100;

enum Column {
    kId,
    kHandler,
    kTask,
    kPri,
    kStatus,
    kWaitingCause,
    kLeftTime,
    kStackUsed,
    kStackSize,
    kStackPointer,
    kStackBase,
    kColumnCount
};

const ColumnSpec kColumns[] = {
    {"ID", 4},          {"Handler", 10},       {"Task", 14},       {"Pri", 6},
    {"Status", 12},     {"Waiting Cause", 12}, {"LeftTime", 10},   {"Stack Used", 14},
    {"Stack Size", 10}, {"Stack Pointer", 10}, {"Stack Base", 10},
};
static_assert(ColumnCount(kColumns) == kColumnCount, "one column spec per column");

uint32_t RunWidth(const KernelLayout& layout) {
    return layout.idSize == kByteWidth ? kByteWidth : kRunWidth;
}

// The block and system fields the row fill reads.
BlockSpan ControlFields(const KernelLayout& layout) {
    const uint16_t* tcb = layout.tcbOffsets;
    return SpanOf({{tcb[kTcbCpri], kByteWidth},
                   {tcb[kTcbMsts], kByteWidth},
                   {tcb[kTcbWobjid], layout.idSize},
                   {tcb[kTcbRtime], layout.relTimeSize},
                   {tcb[kTcbCtx], kWordWidth}});
}
BlockSpan InfoFields(const KernelLayout& layout) {
    return SpanOf({{layout.tskInfoEntryOffset, kWordWidth},
                   {layout.tskInfoStackOffset, kWordWidth},
                   {layout.tskInfoStackSizeOffset, kWordWidth}});
}
BlockSpan SystemFields(const KernelLayout& layout) {
    return SpanOf(
        {{layout.systblOffsets[kSysRun], RunWidth(layout)},
         {static_cast<uint32_t>(layout.systblOffsets[kSysSystim] + layout.sysTimeLowOffset), kWordWidth}});
}

// The state text of a task that is not running, by s AND 0x16.
struct StateText {
    uint32_t state;
    const char* text;
    bool waiting;
};
const StateText kStateTexts[] = {
    {kStateReady, "READY", false},
    {kStateWaiting, "WAITING", true},
    {kStateDormant, "DORMANT", false},
};

// The wait cause by the kind of the object waited on.
struct WaitCause {
    uint8_t code;       // attribute byte AND kKindMask
    const char* prefix; // followed by the object's number
    uint32_t idBelow;   // the sending side of a data queue names the queue below it
};
constexpr WaitCause kWaitCauses[] = {
    {KindOf(KindId::kSemaphore).code, "SEM ID:", 0},  {KindOf(KindId::kEventFlag).code, "FLG ID:", 0},
    {KindOf(KindId::kDataQueue).code, "RDTQ ID:", 0}, {kDataQueueSendCode, "SDTQ ID:", 1},
    {KindOf(KindId::kMailbox).code, "MBX ID:", 0},    {KindOf(KindId::kMemoryPool).code, "MPF ID:", 0},
};

bool IsDormant(uint32_t state) {
    return (state & kStateMask) == kStateDormant;
}

// B <= P <= B + Z, without the end wrapping around.
bool InStack(uint32_t pointer, uint32_t base, uint32_t size) {
    return pointer >= base && static_cast<uint64_t>(pointer) <= static_cast<uint64_t>(base) + size;
}

} // namespace

const KindView CTaskSts::kKind = [] {
    KindView view(KindId::kTask);
    view.beginWalk = &WalkStarter<CTaskSts, &CTaskSts::BeginWalk>;
    view.fillRow = &RowFiller<CTaskSts, &CTaskSts::FillRow>;
    view.coloured = kColouredRows;
    view.plan.controlFields = &ControlFields;
    view.plan.infoFields = &InfoFields;
    view.plan.systemFields = &SystemFields;
    return view;
}();

CTaskSts::CTaskSts(KernelModel& kernel) : CObjectView(kernel, kColumns, ColumnCount(kColumns), kKind) {}

void CTaskSts::BeginWalk() {
    runningTask_ = 0;
    runningTask_ = static_cast<uint16_t>(
        Read(Layout().systblAddr + Layout().systblOffsets[kSysRun], RunWidth(Layout())));
}

void CTaskSts::FillRow(const ObjectRef& object) {
    const KernelLayout& layout = Layout();
    const bool running = object.id == runningTask_;
    for (unsigned column = 0; column < kColumnCount; ++column) {
        if (running) {
            pane_.SetItemColor(Cell(object.row, column), kRunningColour);
        } else {
            pane_.ResetItemColor(Cell(object.row, column));
        }
    }
    ShowId(object);
    ShowCode(object, kHandler, kTask, Read(object.info + layout.tskInfoEntryOffset, kWordWidth));
    const uint32_t priority = Read(object.control + layout.tcbOffsets[kTcbCpri], kByteWidth);
    SetCell(object.row, kPri, text_.Format("%d", static_cast<int>(priority)));
    const uint32_t state = Read(object.control + layout.tcbOffsets[kTcbMsts], kByteWidth);
    bool waiting = false;
    ShowStatus(object, state, waiting);
    ShowWaitingCause(object, state, waiting);
    ShowLeftTime(object, state, waiting);
    ShowStack(object, state);
}

void CTaskSts::ShowStatus(const ObjectRef& object, uint32_t state, bool& waiting) {
    const char* text = "";
    waiting = false;
    if (object.id == runningTask_) {
        text = "RUNNING";
    } else if ((state & kWaitSuspendedBit) != 0) {
        text = "WAITING";
        waiting = true;
    } else {
        for (const StateText& entry : kStateTexts) {
            if ((state & kStateMask) == entry.state) {
                text = entry.text;
                waiting = entry.waiting;
            }
        }
    }
    SetCell(object.row, kStatus, text);
}

void CTaskSts::ShowWaitingCause(const ObjectRef& object, uint32_t state, bool waiting) {
    if (!waiting) {
        SetCell(object.row, kWaitingCause, "");
        return;
    }
    const KernelLayout& layout = Layout();
    const uint32_t waitObject = Read(object.control + layout.tcbOffsets[kTcbWobjid], layout.idSize);
    if (waitObject == 0) {
        SetCell(object.row, kWaitingCause, (state & kSleepingBit) != 0 ? "SLEEP" : "DELAY");
        return;
    }
    const uint32_t code = Read(layout.atrtblAddr + waitObject, kByteWidth) & kKindMask;
    text_.Clear();
    for (const WaitCause& cause : kWaitCauses) {
        if (cause.code == code) {
            text_.Format("%s%d", cause.prefix, static_cast<int>(waitObject - cause.idBelow));
        }
    }
    SetCell(object.row, kWaitingCause, text_);
}

void CTaskSts::ShowLeftTime(const ObjectRef& object, uint32_t state, bool waiting) {
    if (!waiting) {
        SetCell(object.row, kLeftTime, "");
        return;
    }
    if ((state & kTimeoutBit) == 0) {
        SetCell(object.row, kLeftTime, "TMO_FEVR");
        return;
    }
    const KernelLayout& layout = Layout();
    const uint32_t timeout = Read(object.control + layout.tcbOffsets[kTcbRtime], layout.relTimeSize);
    const uint32_t now = Read(layout.systimAddr + layout.sysTimeLowOffset, kWordWidth);
    SetCell(object.row, kLeftTime, text_.Format("%d ms", LeftTimeMs(timeout, now, layout.tick)));
}

void CTaskSts::ShowStack(const ObjectRef& object, uint32_t state) {
    const KernelLayout& layout = Layout();
    const uint32_t base = Read(object.info + layout.tskInfoStackOffset, kWordWidth);
    SetCell(object.row, kStackBase, text_.Format("0x%.8X", base));
    const uint32_t size = Read(object.info + layout.tskInfoStackSizeOffset, kWordWidth);
    SetCell(object.row, kStackSize, text_.Format("%d Bytes", static_cast<int32_t>(size)));

    const uint32_t pointer = IsDormant(state) ? 0 : StackPointer(object, base, size);
    if (pointer == 0) {
        SetCell(object.row, kStackPointer, "");
    } else {
        SetCell(object.row, kStackPointer, text_.Format("0x%.8X", pointer));
    }

    if (IsDormant(state) || size == 0 || !InStack(pointer, base, size)) {
        SetCell(object.row, kStackUsed, "");
        return;
    }
    const uint32_t used = base + size - pointer;
    // 64-bit intermediate: used x 100 overflows 32 bits above 42 MB.
    const uint64_t percent = static_cast<uint64_t>(used) * kPercent / size;
    SetCell(object.row, kStackUsed,
            text_.Format("%d Bytes (%d%%)", static_cast<int32_t>(used), static_cast<int32_t>(percent)));
}

uint32_t CTaskSts::StackPointer(const ObjectRef& object, uint32_t base, uint32_t size) {
    const KernelLayout& layout = Layout();
    uint32_t pointer = Read(object.control + layout.tcbOffsets[kTcbCtx], kWordWidth);
    if (pointer != 0) {
        return pointer; // the saved context, shown even outside the stack
    }
    pointer = kernel_.EvaluateName(kStackPointerRegister);
    if (InStack(pointer, base, size)) {
        return pointer;
    }
    if (!kernel_.isCortexM) {
        return 0;
    }
    // On Cortex-M a task without saved context runs on the main stack.
    if (layout.stackLimitAddr != 0) {
        pointer = Read(layout.stackLimitAddr - kMainStackEndBelowLimit, kWordWidth);
    }
    return pointer;
}
