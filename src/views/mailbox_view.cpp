// Mailboxes: ID, first waiting task and the address of the next message.
#include "views/mailbox_view.h"

namespace {

constexpr uint32_t kWordWidth = 4;

enum Column { kId, kWaitingTask, kNextMessage };

const ColumnSpec kColumns[] = {
    {"ID", 4},
    {"Waiting Task", 16},
    {"Next Message", 16},
};

// The block fields the row fill reads (nothing of the information block).
BlockSpan ControlFields(const KernelLayout& layout) {
    return SpanOf({{layout.mbxCtrlNextMessageOffset, kWordWidth}});
}

} // namespace

const KindView CMbxSts::kKind = [] {
    KindView view(KindId::kMailbox);
    view.fillRow = &RowFiller<CMbxSts, &CMbxSts::FillRow>;
    view.plan.controlFields = &ControlFields;
    view.plan.waitQueue = true;
    return view;
}();

CMbxSts::CMbxSts(KernelModel& kernel) : CObjectView(kernel, kColumns, ColumnCount(kColumns), kKind) {}

void CMbxSts::FillRow(const ObjectRef& object) {
    ShowId(object);
    SetCell(object.row, kWaitingTask, WaitingTaskText(object.id));
    const uint32_t next = Read(object.control + Layout().mbxCtrlNextMessageOffset, kWordWidth);
    SetCell(object.row, kNextMessage, text_.Format("0x%.8X", next));
}
