// Event flags: ID, current bit pattern, first waiting task, initial pattern.
// A target stop ends with Update(1) after the Refresh.
#include "views/event_flag_view.h"

namespace {

constexpr bool kUpdateAfterRefresh = true;

enum Column { kId, kPattern, kWaitingTask, kInitialPattern };

const ColumnSpec kColumns[] = {
    {"ID", 4},
    {"Pattern", 10},
    {"Waiting Task", 16},
    {"Initial Pattern", 10},
};

// The block fields the row fill reads.
BlockSpan ControlFields(const KernelLayout& layout) {
    return SpanOf({{layout.flgCtrlPatternOffset, layout.flgPtnSize}});
}
BlockSpan InfoFields(const KernelLayout& layout) {
    return SpanOf({{layout.flgInfoInitPatternOffset, layout.flgPtnSize}});
}

} // namespace

const KindView CFlgSts::kKind = [] {
    KindView view(KindId::kEventFlag);
    view.fillRow = &RowFiller<CFlgSts, &CFlgSts::FillRow>;
    view.plan.controlFields = &ControlFields;
    view.plan.infoFields = &InfoFields;
    view.plan.waitQueue = true;
    return view;
}();

CFlgSts::CFlgSts(KernelModel& kernel)
    : CObjectView(kernel, kColumns, ColumnCount(kColumns), kKind, kUpdateAfterRefresh) {}

void CFlgSts::FillRow(const ObjectRef& object) {
    const KernelLayout& layout = Layout();
    ShowId(object);
    const uint32_t pattern = Read(object.control + layout.flgCtrlPatternOffset, layout.flgPtnSize);
    SetCell(object.row, kPattern, text_.Format("0x%.8X", pattern));
    SetCell(object.row, kWaitingTask, WaitingTaskText(object.id));
    const uint32_t initial = Read(object.info + layout.flgInfoInitPatternOffset, layout.flgPtnSize);
    SetCell(object.row, kInitialPattern, text_.Format("0x%.8X", initial));
}
