/*
 * Answers the plug-in's pane, item and subscriber commands and keeps the state they build up.
 * Handle looks the code up in a table, copies the block and its cells into a CommandRecord, logs
 * it and passes it to the handler for its kind of target. Panes and items are kept in maps by
 * handle, and nothing here erases an entry. In the other direction, AddSubscriber and SendEvent
 * build a callback record and call the function a pane registered, so RegisterCallback has to come
 * first. The plug-in may send commands from inside such a call, so state is stored before the call
 * is made.
 */
#include "pane_server.h"

#include "byte_fields.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace panewire;

// Handles the server hands out: items and subscriber keys, from distinct
// ranges so that a mix-up shows.
constexpr uint32_t kFirstItemHandle = 0x1001;
constexpr uint32_t kFirstSubscriberKey = 0x5001;

// A table larger than this many cells is recorded without a grid.
constexpr uint64_t kMaxTableCells = 1u << 22;

// Replies of the commands that answer with a plain flag.
constexpr uint32_t kReplyDone = 1;
constexpr uint32_t kReplyRefused = 0;
// What a subscriber answers to 3000 unless the test chooses otherwise.
constexpr uint32_t kDefaultNotifyReply = 1;

// No cell index equals -1, so for these commands Handle reads each cell as a plain argument.
constexpr int kNoValueCell = -1;

// One command of the protocol: its name, its table, how many cells it
// carries and which of them (if any) is a loaded value with a text.
struct CommandInfo {
    uint32_t code;
    const char* name;
    CommandTable table;
    uint32_t cells;
    int valueCell;
};

// Handle reads exactly `cells` cells per command, and the handlers index record.cells without
// checking its size. A handler that needs one more cell therefore needs a higher count here first.
// SetItemValue, for example, carries cells 0 and 1, and cell 1 is the one read as a value.
constexpr CommandInfo kCommands[] = {
    {kRefresh, "Refresh", CommandTable::kPane, 0, kNoValueCell},
    {kUpdate, "Update", CommandTable::kPane, 1, kNoValueCell},
    {kRegisterCallback, "RegisterCallback", CommandTable::kPane, 2, kNoValueCell},
    {kAddItem, "AddItem", CommandTable::kPane, 1, kNoValueCell},
    {kSetItemColor, "SetItemColor", CommandTable::kPane, 2, kNoValueCell},
    {kResetItemColor, "ResetItemColor", CommandTable::kPane, 1, kNoValueCell},
    {kSetItemValue, "SetItemValue", CommandTable::kPane, 2, 1},
    {kCreateItem, "CreateItem", CommandTable::kPane, 4, kNoValueCell},
    {kSetTableItem, "SetTableItem", CommandTable::kPane, 4, kNoValueCell},
    {kSetColumnTitle, "SetColumnTitle", CommandTable::kPane, 3, kNoValueCell},
    {kSetColumnWidth, "SetColumnWidth", CommandTable::kPane, 3, kNoValueCell},
    {kCreateTable, "CreateTable", CommandTable::kPane, 4, kNoValueCell},
    {kRemoveAllItems, "RemoveAllItems", CommandTable::kPane, 0, kNoValueCell},
    {kAttach, "Attach", CommandTable::kPane, 1, kNoValueCell},
    {kDetach, "Detach", CommandTable::kPane, 1, kNoValueCell},
    {kAttachWithRoot, "AttachWithRoot", CommandTable::kPane, 2, kNoValueCell},
    {kItemRequest2003, "Request2003", CommandTable::kItem, 1, kNoValueCell},
    {kItemRequest2011, "Request2011", CommandTable::kItem, 0, kNoValueCell},
    {kItemRequest2013, "Request2013", CommandTable::kItem, 0, kNoValueCell},
    {kItemSetValue, "SetValue", CommandTable::kItem, 2, 0},
    {kItemRequest2028, "Request2028", CommandTable::kItem, 0, kNoValueCell},
    {kItemRequest2029, "Request2029", CommandTable::kItem, 1, kNoValueCell},
    {kItemGetValue, "GetValue", CommandTable::kItem, 0, kNoValueCell},
    {kItemGetOriginalValue, "GetOriginalValue", CommandTable::kItem, 0, kNoValueCell},
    {kNotify, "Notify", CommandTable::kSubscriber, 3, 2},
};

// Null for a code not in the table; Handle then logs the command as "?" without cells and answers
// 0.
const CommandInfo* FindCommand(uint32_t code) {
    for (const CommandInfo& info : kCommands) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

// Writes a value into a record of the cell layout in the host's memory; a
// string value and the text point at the host's own copies in `value`.
void WriteRecord(std::array<uint8_t, kCellSize>& record, const HostValue& value) {
    // The raw value bytes go in first. For a string they hold the sender's pointer, which the next
    // step overwrites with the address of the host's copy. The record is therefore good only as
    // long as `value` lives and its strings are unchanged.
    record.fill(0);
    ByteWriter fields(record.data(), record.size());
    fields.Bytes(kCellValue, value.bytes.data(), kCellValueSize);
    if (value.type == kString && value.hasString) {
        fields.Pointer(kCellValue, value.string.c_str());
    }
    fields.U32(kCellType, static_cast<uint32_t>(value.type));
    fields.Pointer(kCellText, value.hasText ? value.text.c_str() : nullptr);
}

// A cell of a callback record: a value and its type code.
void PutCell(ByteWriter& record, uint32_t cell, uint32_t value, TypeCode type) {
    // Only the value word and the type are written, so the caller must pass a zeroed record. Cell
    // 1 starts at 8 + 32 * 1 = 40, which puts its value at 40 and its type at 48.
    record.U32(CellOffset(cell) + kCellValue, value);
    record.U32(CellOffset(cell) + kCellType, static_cast<uint32_t>(type));
}

// Shared by the pane command SetItemValue and the item command SetValue. The first value an item
// ever gets is also kept as its original, and later calls leave that one alone.
void StoreValue(ServedItem& item, const HostValue& value) {
    item.hasValue = true;
    item.value = value;
    // Written from the item's own copy, not from `value`: the record holds pointers into the
    // strings, and the argument belongs to a command record that goes away.
    WriteRecord(item.valueRecord, item.value);
    if (!item.hasOriginal) {
        item.hasOriginal = true;
        item.original = value;
        WriteRecord(item.originalRecord, item.original);
    }
}

// Replies are 32-bit words, so an address returned this way must fit in 32 bits.
uint32_t AddressWord(const void* pointer) {
    return WordOf(pointer);
}

typedef uint32_t (*PluginPaneCallback)(uint32_t code, const void* record);

} // namespace

PaneServer::PaneServer() : nextItem_(kFirstItemHandle), nextKey_(kFirstSubscriberKey) {}

void PaneServer::Install(MainWindow& window) {
    // The handler captures this object, so the server must outlive the window's use of it.
    window.SetViewPoolHandler([this](uint32_t code, uint32_t blockAddress) {
        return static_cast<LRESULT>(Handle(code, blockAddress));
    });
}

uint32_t PaneServer::Handle(uint32_t code, uint32_t blockAddress) {
    const CommandInfo* info = FindCommand(code);
    CommandRecord record;
    record.code = code;
    record.name = info == nullptr ? "?" : info->name;
    record.table = info == nullptr ? CommandTable::kUnknown : info->table;
    record.blockAddress = blockAddress;
    const void* block = AddressOf(blockAddress);
    if (block != nullptr) {
        // A non-null address must have kBlockSize (344) readable bytes behind it, because the
        // whole block is copied into the log record whatever the command.
        const ByteReader fields(block, kBlockSize);
        record.target = fields.U32(kBlockHandle);
        fields.Bytes(0, record.block.data(), kBlockSize);
        for (uint32_t cell = 0; info != nullptr && cell < info->cells; ++cell) {
            const void* at = static_cast<const uint8_t*>(block) + CellOffset(cell);
            record.cells.push_back(static_cast<int>(cell) == info->valueCell ? HostValue::FromCell(at)
                                                                             : HostValue::FromArgument(at));
        }
    }

    // Logged on arrival: commands the plug-in sends while this one is handled
    // (from inside a callback) come after it.
    const size_t index = log_.size();
    if (logging_) {
        log_.push_back(record);
    }
    uint32_t reply = 0;
    bool known = false;
    // A null block is still logged, but reaches no handler: the reply is 0 and the target counts
    // as unknown.
    if (block != nullptr) {
        switch (record.table) {
        case CommandTable::kPane:
            reply = HandlePane(record, known);
            break;
        case CommandTable::kItem:
            reply = HandleItem(record, known);
            break;
        case CommandTable::kSubscriber:
            reply = HandleNotify(record, known);
            break;
        case CommandTable::kUnknown:
            break;
        }
    }
    if (logging_) {
        // Reached by index rather than by a reference taken earlier, since nested commands may
        // have grown the vector and moved its elements.
        log_[index].targetKnown = known;
        log_[index].reply = reply;
    }
    return reply;
}

uint32_t PaneServer::HandlePane(const CommandRecord& record, bool& known) {
    const bool registers =
        record.code == kRegisterCallback || record.code == kAttach || record.code == kAttachWithRoot;
    ServedPane* pane = Pane(record.target);
    // Any pane command creates the pane if it is missing, but only the three registering commands
    // count as known on first sight. An Update for a new handle is thus carried out and logged
    // with targetKnown false.
    known = pane != nullptr || registers;
    if (pane == nullptr) {
        pane = AddPane(record.target);
    } else if (registers && pane->detached) {
        // A pane attached again after a detach starts over.
        const uint32_t handle = pane->handle;
        *pane = ServedPane();
        pane->handle = handle;
    }
    const std::vector<HostValue>& cells = record.cells;
    switch (record.code) {
    case kRefresh:
        ++pane->refreshCount;
        return 0;
    case kUpdate:
        ++pane->updateCount;
        pane->lastUpdateFlag = cells[0].bytes[0];
        return 0;
    case kRegisterCallback:
        pane->hasCallback = true;
        // The context is not interpreted here; it goes back to the plug-in as cell 0 of every
        // callback record.
        pane->context = cells[0].Word();
        pane->callback = cells[1].Word();
        return 0;
    case kAddItem:
        // Unknown handles are dropped. Adding an item again appends it again, which moves a table
        // to the end, where ShownTable looks first.
        if (Item(cells[0].Word()) != nullptr) {
            pane->shownItems.push_back(cells[0].Word());
        }
        return 0;
    case kSetItemColor:
        if (ServedItem* item = Item(cells[0].Word())) {
            item->colour = cells[1].Word();
        }
        return 0;
    case kResetItemColor:
        if (ServedItem* item = Item(cells[0].Word())) {
            item->colour.reset();
        }
        return 0;
    case kSetItemValue:
        if (ServedItem* item = Item(cells[0].Word())) {
            StoreValue(*item, cells[1]);
        }
        return 0;
    case kCreateItem: {
        const uint32_t handle = NewItem(*pane, ItemKind::kCell);
        ServedItem& item = *Item(handle);
        for (unsigned i = 0; i < 3; ++i) {
            item.strings[i] = cells[i].string;
        }
        item.data = cells[3].Word();
        return handle;
    }
    case kSetTableItem: {
        ServedItem* table = Item(cells[0].Word());
        const uint32_t row = cells[2].Word();
        const uint32_t column = cells[3].Word();
        // The item handle must exist too, so the grid holds only 0 or handles that were valid when
        // placed. Row and column are unsigned: a -1 from the plug-in arrives as a huge number and
        // is refused.
        if (table == nullptr || table->kind != ItemKind::kTable || Item(cells[1].Word()) == nullptr ||
            row >= table->rows || column >= table->columns) {
            return kReplyRefused;
        }
        // The grid is stored row by row: with 4 columns, row 2 and column 1 land at 2 * 4 + 1 = 9.
        table->grid[row * table->columns + column] = cells[1].Word();
        return kReplyDone;
    }
    case kSetColumnTitle:
    case kSetColumnWidth: {
        ServedItem* table = Item(cells[0].Word());
        const uint32_t column = cells[1].Word();
        if (table == nullptr || table->kind != ItemKind::kTable || column >= table->columns) {
            // The reply is 0 whether or not the column was changed, so the plug-in cannot tell the
            // two apart.
            return 0;
        }
        if (record.code == kSetColumnTitle) {
            table->columnTitles[column] = cells[2].string;
        } else {
            table->columnWidths[column] = cells[2].Word();
        }
        return 0;
    }
    case kCreateTable: {
        const uint32_t handle = NewItem(*pane, ItemKind::kTable);
        ServedItem& table = *Item(handle);
        table.strings[0] = cells[0].string;
        table.data = cells[3].Word();
        // Multiplied in 64 bits, because 65536 * 65536 would wrap to 0 in 32 bits and pass the
        // size check. A table over the limit still gets its handle, but its rows, columns and grid
        // are not set.
        const uint64_t size = static_cast<uint64_t>(cells[1].Word()) * cells[2].Word();
        if (size <= kMaxTableCells) {
            table.rows = cells[1].Word();
            table.columns = cells[2].Word();
            table.columnTitles.assign(table.columns, std::string());
            table.columnWidths.assign(table.columns, 0);
            table.grid.assign(static_cast<size_t>(size), 0);
        }
        return handle;
    }
    case kRemoveAllItems:
        // Only the list of shown items is emptied. The items keep their values and can be added
        // again by handle.
        pane->shownItems.clear();
        return 0;
    case kAttach:
        pane->attached = true;
        pane->attachValue = cells[0].Word();
        return kReplyDone;
    case kDetach:
        pane->attached = false;
        // The rest of the pane's state stays readable after the detach, until a registering
        // command resets it.
        pane->detached = true;
        pane->detachContext = cells[0].Word();
        return 0;
    case kAttachWithRoot:
        pane->attached = true;
        pane->rootArgs[0] = static_cast<int32_t>(cells[0].Word());
        pane->rootArgs[1] = static_cast<int32_t>(cells[1].Word());
        // Each call makes a new root item, and the reply is its handle.
        pane->rootItem = NewItem(*pane, ItemKind::kRoot);
        return pane->rootItem;
    default:
        return 0;
    }
}

uint32_t PaneServer::HandleItem(const CommandRecord& record, bool& known) {
    ServedItem* item = Item(record.target);
    known = item != nullptr;
    if (item == nullptr) {
        return 0;
    }
    switch (record.code) {
    case kItemGetValue:
        // The reply is the address of a record inside the item. Items live on the heap and are not
        // erased, so the address stays good, but the next SetValue rewrites what it points at.
        return item->hasValue ? AddressWord(item->valueRecord.data()) : 0;
    case kItemGetOriginalValue:
        return item->hasOriginal ? AddressWord(item->originalRecord.data()) : 0;
    case kItemSetValue:
        StoreValue(*item, record.cells[0]);
        return kReplyDone;
    // The numbered requests end here: they are logged and answered with 0.
    default:
        return 0;
    }
}

uint32_t PaneServer::HandleNotify(const CommandRecord& record, bool& known) {
    NotifyCommand command;
    command.key = record.target;
    auto owner = subscriberPanes_.find(command.key);
    known = owner != subscriberPanes_.end();
    command.pane = known ? owner->second : 0;
    command.eventCode = static_cast<int32_t>(record.cells[0].Word());
    command.itemHandle = record.cells[1].Word();
    command.value = record.cells[2];
    // The reply function is asked even for an unknown key, which it sees as pane 0.
    return notifyReply_ ? notifyReply_(command) : kDefaultNotifyReply;
}

uint32_t PaneServer::AddSubscriber(uint32_t pane, uint32_t key) {
    ServedPane* served = Pane(pane);
    if (served == nullptr || !served->hasCallback) {
        return 0;
    }
    if (key == 0) {
        // Keys chosen by the caller do not advance this counter.
        key = nextKey_++;
    }
    if (std::find(served->subscriberKeys.begin(), served->subscriberKeys.end(), key) ==
        served->subscriberKeys.end()) {
        served->subscriberKeys.push_back(key);
    }
    // The key is stored before the callback runs, so a Notify sent from inside it already finds
    // its pane. A key given to a second pane now belongs to that one.
    subscriberPanes_[key] = pane;

    std::array<uint8_t, kBlockSize> callbackRecord{};
    ByteWriter cells(callbackRecord.data(), callbackRecord.size());
    PutCell(cells, 0, served->context, kULong);
    PutCell(cells, 1, key, kULong);
    // The plug-in is called even if the pane already had the key, and its result does not affect
    // the returned key.
    CallPlugin(*served, kCallbackSubscribe, callbackRecord.data());
    return key;
}

uint32_t PaneServer::SendEvent(uint32_t pane, uint32_t eventCode, uint32_t itemHandle,
                               const HostValue& value) {
    ServedPane* served = Pane(pane);
    if (served == nullptr || !served->hasCallback) {
        return 0;
    }
    // The value's characters stay in this copy for the whole call.
    const HostValue event = value;
    std::array<uint8_t, kCellSize> valueCell{};
    WriteRecord(valueCell, event);

    std::array<uint8_t, kBlockSize> callbackRecord{};
    ByteWriter cells(callbackRecord.data(), callbackRecord.size());
    PutCell(cells, 0, served->context, kULong);
    PutCell(cells, 1, eventCode, kInt);
    PutCell(cells, 2, itemHandle, kULong);
    // The whole 32-byte cell is copied to offset 8 + 32 * 3 = 104, including the pointers into
    // `event`. The item handle in cell 2 is passed on without a lookup.
    cells.Bytes(CellOffset(3), valueCell.data(), kCellSize);
    return CallPlugin(*served, kCallbackEvent, callbackRecord.data());
}

uint32_t PaneServer::CallPlugin(const ServedPane& pane, uint32_t code, const void* record) {
    auto callback = reinterpret_cast<PluginPaneCallback>(static_cast<uintptr_t>(pane.callback));
    // A pane can have registered address 0, so the pointer is tested here although the callers
    // checked hasCallback.
    return callback == nullptr ? 0 : callback(code, record);
}

const ServedPane* PaneServer::FindPane(uint32_t handle) const {
    auto found = panes_.find(handle);
    return found == panes_.end() ? nullptr : found->second.get();
}

const ServedItem* PaneServer::FindItem(uint32_t handle) const {
    auto found = items_.find(handle);
    return found == items_.end() ? nullptr : found->second.get();
}

std::vector<const ServedPane*> PaneServer::Panes() const {
    std::vector<const ServedPane*> panes;
    for (uint32_t handle : paneOrder_) {
        // Never null: AddPane fills paneOrder_ and panes_ together, and no pane is erased.
        panes.push_back(FindPane(handle));
    }
    return panes;
}

const ServedItem* PaneServer::ShownTable(uint32_t pane) const {
    const ServedPane* served = FindPane(pane);
    if (served == nullptr) {
        return nullptr;
    }
    // Searched from the back, so the newest table wins and later items of other kinds are skipped.
    // For a table, a cell item and nothing more, the result is the table.
    for (auto it = served->shownItems.rbegin(); it != served->shownItems.rend(); ++it) {
        const ServedItem* item = FindItem(*it);
        if (item != nullptr && item->kind == ItemKind::kTable) {
            return item;
        }
    }
    return nullptr;
}

uint32_t PaneServer::NewItem(ServedPane& pane, ItemKind kind) {
    const uint32_t handle = nextItem_++;
    auto item = std::make_unique<ServedItem>();
    item->handle = handle;
    item->pane = pane.handle;
    item->kind = kind;
    items_[handle] = std::move(item);
    // This records which items the pane created; being shown takes a separate AddItem.
    pane.items.push_back(handle);
    return handle;
}

ServedPane* PaneServer::Pane(uint32_t handle) {
    auto found = panes_.find(handle);
    return found == panes_.end() ? nullptr : found->second.get();
}

// Call only when Pane(handle) found nothing; otherwise the old pane would be destroyed and its
// handle listed twice in paneOrder_.
ServedPane* PaneServer::AddPane(uint32_t handle) {
    auto pane = std::make_unique<ServedPane>();
    pane->handle = handle;
    // Taken before the move, which leaves `pane` empty; the object itself stays where it is.
    ServedPane* added = pane.get();
    panes_[handle] = std::move(pane);
    paneOrder_.push_back(handle);
    return added;
}

ServedItem* PaneServer::Item(uint32_t handle) {
    auto found = items_.find(handle);
    return found == items_.end() ? nullptr : found->second.get();
}
