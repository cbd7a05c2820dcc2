/*
 * Turns operations on one host item into synchronous commands sent from a single reused block,
 * whose handle field names the item. PackArgs writes only the cells its format covers, so other
 * cells, and every cell of a command that packs nothing, keep what earlier calls left. Value
 * queries reply with a record address, which selects a cached CVariantC.
 */
#include "pane/property.h"

#include "framework/memory_exception.h"
#include "pane/command_send.h"

#include <memory>

namespace {

// The host record whose address a value query answered with (0: none).
const void* RecordAt(LRESULT reply) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(reply)));
}

} // namespace

CPropertyC::CPropertyC(uint32_t handle) : handle_(handle) {
    block_.handle = handle;
}

CPropertyC::~CPropertyC() {
    Clear();
}

void CPropertyC::SetHandle(uint32_t handle) {
    handle_ = handle;
    block_.handle = handle;
}

bool CPropertyC::Request2003(const CPropertyC& other) {
    PackArgs(block_, "L", {other.Handle()});
    return SendCommand(item_command::kRequest2003, &block_) != 0;
}

LRESULT CPropertyC::Request2011() {
    return SendCommand(item_command::kRequest2011, &block_);
}

bool CPropertyC::Request2028() {
    return SendCommand(item_command::kRequest2028, &block_) != 0;
}

LRESULT CPropertyC::Request2029(uint8_t flag) {
    PackArgs(block_, "b", {flag});
    return SendCommand(item_command::kRequest2029, &block_);
}

CVariantC* CPropertyC::GetValue() {
    return CachedValue(RecordAt(SendCommand(item_command::kGetValue, &block_)));
}

LRESULT CPropertyC::SetValue(const CVariantC& value, uint8_t flag) {
    // The x uses up the 0 slot and sets only the type, which puts the flag in cell 1 and leaves
    // cell 0 for LoadInto.
    PackArgs(block_, "xb", {0, flag});
    value.LoadInto(block_.cells[0]);
    return SendCommand(item_command::kSetValue, &block_);
}

bool CPropertyC::Request2013() {
    return SendCommand(item_command::kRequest2013, &block_) != 0;
}

CVariantC* CPropertyC::GetOriginalValue() {
    return CachedValue(RecordAt(SendCommand(item_command::kGetOriginalValue, &block_)));
}

CVariantC* CPropertyC::CachedValue(const void* record) {
    if (record == nullptr) {
        return nullptr;
    }
    const auto key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
    CVariantC* value = values_.Lookup(key);
    if (value == nullptr) {
        value = values_.SetAt(key, std::unique_ptr<CVariantC>(AfxNew<CVariantC>()));
    }
    // Runs on a cache hit too, so a pointer returned earlier for the same address sees the
    // refilled object. It stays valid until Clear.
    value->FillFromRecord(record);
    return value;
}

void CPropertyC::Clear() {
    children_.RemoveAll();
    values_.RemoveAll();
}
