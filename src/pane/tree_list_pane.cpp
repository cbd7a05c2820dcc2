/*
 * Drives one host pane by packing arguments into a shared block and sending it synchronously to
 * the main window. Attaching drops the old item proxies and stores the pane handle that later
 * commands carry. Create commands wrap the host's reply in an owned proxy that can be found by
 * handle and lives until Clear, which attaching, detaching and destruction all run. Cells outside
 * a command's format keep their earlier contents.
 */
#include "pane/tree_list_pane.h"

#include "framework/memory_exception.h"
#include "pane/command_send.h"
#include "pane/pane_callback.h"
#include "pane/registered_messages.h"

namespace {

// Item proxies the list first makes room for.
constexpr size_t kFirstItemCapacity = 64;

// The handle a command sends for an item proxy (0 for none).
uint32_t HandleOf(const CPropertyC* item) {
    return item == nullptr ? 0 : item->Handle();
}

uint32_t PaneCallbackSlot() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&PaneCallback));
}

uint32_t Word(int32_t value) {
    return static_cast<uint32_t>(value);
}

} // namespace

CTreeListPaneC::~CTreeListPaneC() {
    Clear();
}

void CTreeListPaneC::PaneSignalA() {
    SendToMainWindow(registeredMessages.treeListPane, kPaneSignalCode, reinterpret_cast<LPARAM>(this));
}

void CTreeListPaneC::PaneSignalB() {
    SendToMainWindow(registeredMessages.treeListPane, kPaneSignalCode, reinterpret_cast<LPARAM>(this));
}

LRESULT CTreeListPaneC::AttachWithRoot(uint32_t pane, int32_t a, int32_t b, const void* context) {
    Clear();
    block_.handle = pane;
    // Registration goes before the attach command, so the host has the context and callback
    // address by the time it handles the attach.
    if (context != nullptr) {
        PackArgs(block_, "LL", {Slot(context), PaneCallbackSlot()});
        SendCommand(pane_command::kRegisterCallback, &block_);
    }
    PackArgs(block_, "ii", {Word(a), Word(b)});
    const LRESULT reply = SendCommand(pane_command::kAttachRoot, &block_);
    // Clear leaves root_ alone, so after a zero reply RootItem still returns the root of the
    // previous attachment.
    if (reply != 0) {
        root_.reset();
        root_.reset(AfxNew<CPropertyC>(static_cast<uint32_t>(reply)));
    }
    return reply;
}

LRESULT CTreeListPaneC::Attach(uint32_t pane, const void* context, uint32_t value) {
    Clear();
    block_.handle = pane;
    if (context != nullptr) {
        PackArgs(block_, "LL", {Slot(context), PaneCallbackSlot()});
        SendCommand(pane_command::kRegisterCallback, &block_);
    }
    // Replaces only cell 0: after a registration, cell 1 still carries the callback address when
    // the attach command goes out.
    PackArgs(block_, "L", {value});
    return SendCommand(pane_command::kAttach, &block_);
}

void CTreeListPaneC::Detach(const void* context) {
    PackArgs(block_, "L", {Slot(context)});
    // The send returns before Clear runs, so the proxies still exist if the host calls back while
    // handling the detach.
    SendCommand(pane_command::kDetach, &block_);
    Clear();
}

void CTreeListPaneC::Refresh() {
    SendCommand(pane_command::kRefresh, &block_);
}

void CTreeListPaneC::Update(uint8_t flag) {
    PackArgs(block_, "b", {flag});
    SendCommand(pane_command::kUpdate, &block_);
}

void CTreeListPaneC::AddItem(const CPropertyC* item) {
    PackArgs(block_, "L", {HandleOf(item)});
    SendCommand(pane_command::kAddItem, &block_);
}

void CTreeListPaneC::SetItemColor(const CPropertyC* item, int32_t colour) {
    PackArgs(block_, "Ll", {HandleOf(item), Word(colour)});
    SendCommand(pane_command::kSetItemColor, &block_);
}

void CTreeListPaneC::ResetItemColor(const CPropertyC* item) {
    PackArgs(block_, "L", {HandleOf(item)});
    SendCommand(pane_command::kResetItemColor, &block_);
}

void CTreeListPaneC::SetItemValue(const CPropertyC* item, const CVariantC& value) {
    PackArgs(block_, "L", {HandleOf(item)});
    // PackArgs never sets a cell's text address, so the value is loaded by hand into cell 1, next
    // to the handle in cell 0.
    value.LoadInto(block_.cells[1]);
    SendCommand(pane_command::kSetItemValue, &block_);
}

CPropertyC* CTreeListPaneC::CreateItem(const char* s1, const char* s2, const char* s3, uint32_t data) {
    PackArgs(block_, "sssL", {Slot(s1), Slot(s2), Slot(s3), data});
    return NewItem(SendCommand(pane_command::kCreateItem, &block_));
}

bool CTreeListPaneC::SetTableItem(const CPropertyC* table, const CPropertyC* item, uint32_t row,
                                  uint32_t column) {
    PackArgs(block_, "LLII", {HandleOf(table), HandleOf(item), row, column});
    return SendCommand(pane_command::kSetTableItem, &block_) != 0;
}

void CTreeListPaneC::SetColumnTitle(const CPropertyC* table, uint32_t column, const char* title) {
    PackArgs(block_, "LIs", {HandleOf(table), column, Slot(title)});
    SendCommand(pane_command::kSetColumnTitle, &block_);
}

void CTreeListPaneC::SetColumnWidth(const CPropertyC* table, uint32_t column, uint32_t width) {
    PackArgs(block_, "LII", {HandleOf(table), column, width});
    SendCommand(pane_command::kSetColumnWidth, &block_);
}

CPropertyC* CTreeListPaneC::CreateTable(const char* name, uint32_t rows, uint32_t columns, uint32_t data) {
    PackArgs(block_, "sIIL", {Slot(name), rows, columns, data});
    return NewItem(SendCommand(pane_command::kCreateTable, &block_));
}

void CTreeListPaneC::RemoveAllItems() {
    // Affects the host only: the proxies here stay owned and FindItem still returns them until
    // Clear.
    SendCommand(pane_command::kRemoveAllItems, &block_);
}

void CTreeListPaneC::Clear() {
    // The map holds plain pointers into items_, so it is emptied before the proxies are deleted.
    itemsByHandle_.clear();
    items_.clear();
    values_.RemoveAll();
    toolbar_.Clear();
}

CPropertyC* CTreeListPaneC::FindItem(uint32_t handle) const {
    auto found = itemsByHandle_.find(handle);
    return found == itemsByHandle_.end() ? nullptr : found->second;
}

// A reply of 0, which is also what a missing main window gives, still produces a proxy, with
// handle 0.
CPropertyC* CTreeListPaneC::NewItem(LRESULT reply) {
    const auto handle = static_cast<uint32_t>(reply);
    std::unique_ptr<CPropertyC> item(AfxNew<CPropertyC>(handle));
    CPropertyC* created = item.get();
    try {
        // Reserving first leaves both containers unchanged when memory runs
        // out; growing by doubling keeps building a large table linear.
        if (items_.size() == items_.capacity()) {
            // An empty list asks for room for 64; when full at 64 items it asks for 128, then 256.
            items_.reserve(items_.empty() ? kFirstItemCapacity : 2 * items_.size());
        }
        // If this insertion throws, item still owns the new proxy and unwinding deletes it. For a
        // repeated handle the entry is redirected to the newest proxy.
        itemsByHandle_[handle] = created;
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
    // Room was reserved above, so this cannot reallocate or throw, and the pointer already in the
    // map is sure to get its owner.
    items_.push_back(std::move(item));
    return created;
}
