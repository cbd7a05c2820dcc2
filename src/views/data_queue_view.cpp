// Data queues: ID, first task waiting to receive, first task waiting to send,
// entries queued, capacity and buffer address. A data queue's sending side is
// the object number above its own, with a wait queue head of its own.
#include "views/data_queue_view.h"

namespace {

constexpr uint32_t kQueueCountWidth = 2;
constexpr uint32_t kWordWidth = 4;
constexpr uint32_t kSendSideOffset = 1;

enum Column { kId, kReceiveWaiting, kSendWaiting, kQueueCount, kTotalCount, kBaseAddress };

const ColumnSpec kColumns[] = {
    {"ID", 4},           {"Receive-Waiting Task", 16}, {"Send-Waiting Task", 16},
    {"Queue Count", 10}, {"Total Count", 10},          {"Base Address", 12},
};

// The block fields the row fill reads.
BlockSpan ControlFields(const KernelLayout& layout) {
    return SpanOf({{layout.dtqCtrlQueueCountOffset, kQueueCountWidth}});
}
BlockSpan InfoFields(const KernelLayout& layout) {
    return SpanOf({{layout.dtqInfoTotalCountOffset, kWordWidth}, {layout.dtqInfoBaseOffset, kWordWidth}});
}

} // namespace

const KindView CDtqSts::kKind = [] {
    KindView view(KindId::kDataQueue);
    view.fillRow = &RowFiller<CDtqSts, &CDtqSts::FillRow>;
    view.plan.controlFields = &ControlFields;
    view.plan.infoFields = &InfoFields;
    view.plan.waitQueue = true;
    return view;
}();

CDtqSts::CDtqSts(KernelModel& kernel) : CObjectView(kernel, kColumns, ColumnCount(kColumns), kKind) {}

void CDtqSts::FillRow(const ObjectRef& object) {
    const KernelLayout& layout = Layout();
    ShowId(object);
    const uint32_t total = Read(object.info + layout.dtqInfoTotalCountOffset, kWordWidth);
    SetCell(object.row, kTotalCount, text_.Format("%d", static_cast<int32_t>(total)));
    const uint32_t base = Read(object.info + layout.dtqInfoBaseOffset, kWordWidth);
    SetCell(object.row, kBaseAddress, text_.Format("0x%.8X", base));
    const uint32_t queued = Read(object.control + layout.dtqCtrlQueueCountOffset, kQueueCountWidth);
    SetCell(object.row, kQueueCount, text_.Format("%d", static_cast<int>(queued)));
    SetCell(object.row, kReceiveWaiting, WaitingTaskText(object.id));
    SetCell(object.row, kSendWaiting, WaitingTaskText(object.id + kSendSideOffset));
}
