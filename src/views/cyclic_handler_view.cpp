// Cyclic handlers: ID, routine address and name, running or stopped, and the
// time left until the next activation of a running handler.
#include "views/cyclic_handler_view.h"

#include "views/left_time.h"

namespace {

constexpr uint32_t kWordWidth = 4;
constexpr uint32_t kStatusWidth = 1;
constexpr uint32_t kRunningBit = 0x01;

enum Column { kId, kHandler, kName, kStatus, kLeftTime };

const ColumnSpec kColumns[] = {
    {"ID", 4}, {"Handler", 10}, {"Name", 16}, {"Status", 16}, {"Left Time", 10},
};

// The block and system fields the row fill reads.
BlockSpan ControlFields(const KernelLayout& layout) {
    return SpanOf(
        {{layout.cycCtrlStatusOffset, kStatusWidth}, {layout.cycCtrlLeftTimeOffset, layout.relTimeSize}});
}
BlockSpan InfoFields(const KernelLayout& layout) {
    return SpanOf({{layout.cycInfoHandlerOffset, kWordWidth}});
}
BlockSpan SystemFields(const KernelLayout& layout) {
    return SpanOf(
        {{static_cast<uint32_t>(layout.systblOffsets[kSysSystim] + layout.sysTimeLowOffset), kWordWidth}});
}

} // namespace

const KindView CCycSts::kKind = [] {
    KindView view(KindId::kCyclicHandler);
    view.fillRow = &RowFiller<CCycSts, &CCycSts::FillRow>;
    view.plan.controlFields = &ControlFields;
    view.plan.infoFields = &InfoFields;
    view.plan.systemFields = &SystemFields;
    return view;
}();

CCycSts::CCycSts(KernelModel& kernel) : CObjectView(kernel, kColumns, ColumnCount(kColumns), kKind) {}

void CCycSts::FillRow(const ObjectRef& object) {
    const KernelLayout& layout = Layout();
    ShowId(object);
    ShowCode(object, kHandler, kName, Read(object.info + layout.cycInfoHandlerOffset, kWordWidth));
    const bool running = (Read(object.control + layout.cycCtrlStatusOffset, kStatusWidth) & kRunningBit) != 0;
    SetCell(object.row, kStatus, running ? "RUNNING" : "STOPPED");
    if (!running) {
        SetCell(object.row, kLeftTime, "");
        return;
    }
    const uint32_t activation = Read(object.control + layout.cycCtrlLeftTimeOffset, layout.relTimeSize);
    const uint32_t now = Read(layout.systimAddr + layout.sysTimeLowOffset, kWordWidth);
    SetCell(object.row, kLeftTime, text_.Format("%d ms", LeftTimeMs(activation, now, layout.tick)));
}
