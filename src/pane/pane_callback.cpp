#include "pane/pane_callback.h"

#include "framework/byte_record.h"
#include "framework/load_order.h"

namespace {

// Offsets in a callback record laid out as a command block.
constexpr uint32_t kFirstCell = 8;
constexpr uint32_t kCellSize = 32;
constexpr uint32_t kCellValue = 0;
constexpr uint32_t kCellType = 8;
constexpr uint32_t kCellText = 12;

constexpr uint32_t CellField(uint32_t cell, uint32_t field) {
    return kFirstCell + kCellSize * cell + field;
}

// Cells of the record: the registered context, then the code's arguments.
constexpr uint32_t kContextCell = 0;
constexpr uint32_t kKeyCell = 1;        // 511: the subscriber key
constexpr uint32_t kEventCodeCell = 1;  // 3000: the event code
constexpr uint32_t kItemHandleCell = 2; // 3000: the item handle
constexpr uint32_t kEventValueCell = 3; // 3000: the event's value

const LiveViewRegistry* liveViews = nullptr;

// The view a record's context names, when it is one of the views open now.
CSubscriberC* OpenViewOf(const ByteRecord& record) {
    const void* context = record.Pointer(CellField(kContextCell, kCellValue));
    if (context == nullptr || liveViews == nullptr || !liveViews->IsOpenView(context)) {
        return nullptr;
    }
    return static_cast<CSubscriberC*>(const_cast<void*>(context));
}

} // namespace

CORVANE_LOAD_STATIC CPropertyC EventItem(0);
CORVANE_LOAD_STATIC CVariantC EventValue;

void SetLiveViewRegistry(const LiveViewRegistry* registry) {
    liveViews = registry;
}

extern "C" uint32_t PaneCallback(uint32_t code, const void* record) {
    if (code != pane_callback_code::kSubscribe && code != pane_callback_code::kEvent) {
        return 0;
    }
    const ByteRecord fields(record);
    if (fields.IsNull()) {
        return 0;
    }
    CSubscriberC* view = OpenViewOf(fields);
    if (view == nullptr) {
        return 0;
    }
    if (code == pane_callback_code::kSubscribe) {
        view->Subscribe(fields.U32(CellField(kKeyCell, kCellValue)));
        return 0;
    }
    EventValue.type = fields.I32(CellField(kEventValueCell, kCellType));
    PutLe(EventValue.value, 0, fields.U64(CellField(kEventValueCell, kCellValue)), kCellValueSize);
    EventValue.text = fields.Text(CellField(kEventValueCell, kCellText));
    EventItem.SetHandle(fields.U32(CellField(kItemHandleCell, kCellValue)));
    return view->OnEvent(fields.U32(CellField(kEventCodeCell, kCellValue)), &EventItem, EventValue) ? 1 : 0;
}
