// Fixed-size memory pools: ID, first waiting task, free and total blocks,
// block size and the pool's memory. The counts are 4 bytes wide from kernel
// version 0x200 on, 2 bytes before.
#include "views/memory_pool_view.h"

namespace {

constexpr uint16_t kWideCountsVersion = 0x200;
constexpr uint32_t kWideCountWidth = 4;
constexpr uint32_t kNarrowCountWidth = 2;
constexpr uint32_t kWordWidth = 4;

enum Column { kId, kWaitingTask, kFreeBlocks, kTotalBlocks, kBlockSize, kBaseAddress };

const ColumnSpec kColumns[] = {
    {"ID", 4},          {"Waiting Task", 16}, {"Free Blocks", 10}, {"Total Blocks", 10},
    {"Block Size", 10}, {"Base Address", 16},
};

uint32_t CountWidth(uint16_t version) {
    return version >= kWideCountsVersion ? kWideCountWidth : kNarrowCountWidth;
}

// The block fields the row fill reads.
BlockSpan ControlFields(const KernelLayout& layout) {
    return SpanOf({{layout.mpfCtrlFreeBlocksOffset, kWideCountWidth}});
}
BlockSpan InfoFields(const KernelLayout& layout) {
    return SpanOf({{layout.mpfInfoTotalBlocksOffset, kWideCountWidth},
                   {layout.mpfInfoBlockSizeOffset, kWideCountWidth},
                   {layout.mpfInfoBaseOffset, kWordWidth}});
}

} // namespace

const KindView CMpfSts::kKind = [] {
    KindView view(KindId::kMemoryPool);
    view.beginWalk = &WalkStarter<CMpfSts, &CMpfSts::BeginWalk>;
    view.fillRow = &RowFiller<CMpfSts, &CMpfSts::FillRow>;
    view.plan.controlFields = &ControlFields;
    view.plan.infoFields = &InfoFields;
    view.plan.waitQueue = true;
    return view;
}();

CMpfSts::CMpfSts(KernelModel& kernel) : CObjectView(kernel, kColumns, ColumnCount(kColumns), kKind) {}

void CMpfSts::BeginWalk() {
    countWidth_ = CountWidth(kernel_.KernelVersion());
}

void CMpfSts::FillRow(const ObjectRef& object) {
    const KernelLayout& layout = Layout();
    ShowId(object);
    const uint32_t free = Read(object.control + layout.mpfCtrlFreeBlocksOffset, countWidth_);
    SetCell(object.row, kFreeBlocks, text_.Format("%lu", static_cast<unsigned long>(free)));
    const uint32_t total = Read(object.info + layout.mpfInfoTotalBlocksOffset, countWidth_);
    SetCell(object.row, kTotalBlocks, text_.Format("%lu", static_cast<unsigned long>(total)));
    const uint32_t blockSize = Read(object.info + layout.mpfInfoBlockSizeOffset, countWidth_);
    SetCell(object.row, kBlockSize, text_.Format("%lu Bytes", static_cast<unsigned long>(blockSize)));
    const uint32_t base = Read(object.info + layout.mpfInfoBaseOffset, kWordWidth);
    SetCell(object.row, kBaseAddress, text_.Format("0x%.8X", base));
    SetCell(object.row, kWaitingTask, WaitingTaskText(object.id));
}
