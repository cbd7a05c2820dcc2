// Semaphores: ID, current count, first waiting task, initial and maximum count.
#include "views/semaphore_view.h"

namespace {

constexpr uint32_t kCountWidth = 1;

enum Column { kId, kCount, kWaitingTask, kInitialCount, kMaxCount };

const ColumnSpec kColumns[] = {
    {"ID", 4}, {"Count", 6}, {"Waiting Task", 16}, {"Initial Count", 10}, {"Max Count", 10},
};

// The block fields the row fill reads.
BlockSpan ControlFields(const KernelLayout& layout) {
    return SpanOf({{layout.semCtrlCountOffset, kCountWidth}});
}
BlockSpan InfoFields(const KernelLayout& layout) {
    return SpanOf(
        {{layout.semInfoInitCountOffset, kCountWidth}, {layout.semInfoMaxCountOffset, kCountWidth}});
}

} // namespace

const KindView CSemSts::kKind = [] {
    KindView view(KindId::kSemaphore);
    view.fillRow = &RowFiller<CSemSts, &CSemSts::FillRow>;
    view.plan.controlFields = &ControlFields;
    view.plan.infoFields = &InfoFields;
    view.plan.waitQueue = true;
    return view;
}();

CSemSts::CSemSts(KernelModel& kernel) : CObjectView(kernel, kColumns, ColumnCount(kColumns), kKind) {}

void CSemSts::FillRow(const ObjectRef& object) {
    const KernelLayout& layout = Layout();
    ShowId(object);
    const uint32_t count = Read(object.control + layout.semCtrlCountOffset, kCountWidth);
    SetCell(object.row, kCount, text_.Format("%d", static_cast<int>(count)));
    SetCell(object.row, kWaitingTask, WaitingTaskText(object.id));
    const uint32_t initial = Read(object.info + layout.semInfoInitCountOffset, kCountWidth);
    SetCell(object.row, kInitialCount, text_.Format("%d", static_cast<int>(initial)));
    const uint32_t maximum = Read(object.info + layout.semInfoMaxCountOffset, kCountWidth);
    SetCell(object.row, kMaxCount, text_.Format("%d", static_cast<int>(maximum)));
}
