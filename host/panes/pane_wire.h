// The pane protocol as the host reads it: the cell and command block layout,
// the type codes and the command codes of the pane, item and subscriber
// commands. Defined here from the wire format, independently of the plug-in.
#pragma once

#include <cstdint>
#include <string>

namespace panewire {

// A cell: 8 value bytes, type code, text pointer, four reserved words.
constexpr uint32_t kCellValue = 0;
constexpr uint32_t kCellValueSize = 8;
constexpr uint32_t kCellType = 8;
constexpr uint32_t kCellText = 12;
constexpr uint32_t kCellSize = 32;

// A command block: handle, a reserved word, ten cells, a 16-byte tail.
constexpr uint32_t kBlockHandle = 0;
constexpr uint32_t kBlockReserved = 4;
constexpr uint32_t kBlockCells = 8;
constexpr uint32_t kBlockCellCount = 10;
constexpr uint32_t kBlockSize = 344;

constexpr uint32_t CellOffset(uint32_t cell) {
    return kBlockCells + kCellSize * cell;
}

// Type codes of a cell.
enum TypeCode : int32_t {
    kNone = 0,
    kBool = 1,
    kChar = 2,
    kUChar = 3,
    kShort = 4,
    kUShort = 5,
    kInt = 6,
    kUInt = 7,
    kLong = 8,
    kULong = 9,
    kInt64 = 10,
    kUInt64 = 11,
    kFloat = 12,
    kDouble = 13,
    kString = 14,
};

// Pane commands (the block's handle is the pane).
enum PaneCode : uint32_t {
    kRefresh = 501,
    kUpdate = 502,
    kRegisterCallback = 511,
    kAddItem = 514,
    kSetItemColor = 516,
    kResetItemColor = 519,
    kSetItemValue = 530,
    kCreateItem = 537,
    kSetTableItem = 551,
    kSetColumnTitle = 553,
    kSetColumnWidth = 554,
    kCreateTable = 555,
    kRemoveAllItems = 556,
    kAttach = 561,
    kDetach = 562,
    kAttachWithRoot = 564,
};

// Item commands (the block's handle is the item).
enum ItemCode : uint32_t {
    kItemRequest2003 = 2003,
    kItemRequest2011 = 2011,
    kItemRequest2013 = 2013,
    kItemSetValue = 2015,
    kItemRequest2028 = 2028,
    kItemRequest2029 = 2029,
    kItemGetValue = 2036,
    kItemGetOriginalValue = 2037,
};

// Subscriber command (the block's handle is the subscriber key), and the
// codes of the plug-in's pane callback.
constexpr uint32_t kNotify = 3000;
constexpr uint32_t kCallbackSubscribe = 511;
constexpr uint32_t kCallbackEvent = 3000;

inline const void* AddressOf(uint32_t value) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
}
inline uint32_t WordOf(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

} // namespace panewire
