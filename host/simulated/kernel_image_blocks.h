// Layout of the blocks the kernel image writes: the version record, the main
// stack, and the creation information and control blocks of each object
// kind. Shared by the image's source files only.
#pragma once

#include "target/kernel_symbols.h"

#include <cstdint>

namespace image_block {

constexpr uint32_t kWord = 4;
constexpr uint32_t kHalf = 2;
constexpr uint32_t kByte = 1;
constexpr uint32_t kTime64 = 8;
constexpr uint32_t kAllocationAlignment = 8;
constexpr uint32_t kThumbBit = 1;
constexpr uint32_t kMaxIdSize = 4;

// The version record: maker, product id, specification, version, build.
constexpr uint32_t kVersionRecordSize = 16;
constexpr uint16_t kMakerCode = 0x0115;
constexpr uint32_t kVerMaker = 0;
constexpr uint32_t kVerProductId = 2;
constexpr uint32_t kVerSpecification = 4;
constexpr uint32_t kVerVersion = 6;
constexpr uint32_t kVerBuildSize = 8;

// The system table's member after `run`, an ID as wide: the dispatcher's
// state, never 0, so that `run` read wider than an ID shows.
constexpr uint32_t kSchedulerState = 3;

// Main stack below the linker's stack limit symbol.
constexpr uint32_t kMainStackSize = 0x400;
constexpr uint32_t kMainStackWordBelowLimit = 8;
constexpr uint32_t kMainStackDefaultDepth = 0x60;

// Task creation information block.
constexpr uint32_t kTskInfoAttribute = 0;
constexpr uint32_t kTskInfoEntry = 4;
constexpr uint32_t kTskInfoStackSize = 8;
constexpr uint32_t kTskInfoStack = 12;
constexpr uint32_t kTskInfoPriority = 16;
constexpr uint32_t kTskInfoSize = 20;
constexpr uint32_t kTaskAttribute = 0x02; // started at kernel start

// Semaphore blocks.
constexpr uint32_t kSemInfoInitial = 0;
constexpr uint32_t kSemInfoMax = 1;
constexpr uint32_t kSemInfoSize = 4;
constexpr uint32_t kSemCtrlCount = 0;
constexpr uint32_t kSemCtrlSize = 4;

// Event flag blocks.
constexpr uint32_t kFlgInfoInitial = 0;
constexpr uint32_t kFlgInfoSize = 8;
constexpr uint32_t kFlgCtrlPattern = 0;
constexpr uint32_t kFlgCtrlSize = 4;

// Data queue blocks and buffer entries.
constexpr uint32_t kDtqInfoCapacity = 0;
constexpr uint32_t kDtqInfoBuffer = 4;
constexpr uint32_t kDtqInfoSize = 8;
constexpr uint32_t kDtqCtrlReadIndex = 0;
constexpr uint32_t kDtqCtrlCount = 2;
constexpr uint32_t kDtqCtrlWriteIndex = 4;
constexpr uint32_t kDtqCtrlSize = 8;
constexpr uint32_t kDtqEntrySize = 4;
constexpr uint32_t kDtqDataBase = 0xD0000000; // queued data words read 0xD00000nn

// Mailbox blocks and messages (a message starts with its link to the next).
constexpr uint32_t kMbxInfoSize = 4;
constexpr uint32_t kMbxCtrlFirst = 0;
constexpr uint32_t kMbxCtrlLast = 4;
constexpr uint32_t kMbxCtrlSize = 8;
constexpr uint32_t kMessageNext = 0;
constexpr uint32_t kMessagePriority = 4;
constexpr uint32_t kMessageSize = 16;
constexpr uint32_t kMessagePriorityValue = 1;

// Memory pool blocks; counts are W bytes wide (2 below version 0x200, else 4).
constexpr uint16_t kWideCountVersion = 0x200;
constexpr uint32_t kMpfCtrlFreeList = 0;
constexpr uint32_t kMpfCtrlFree = 4;
constexpr uint32_t kMpfCtrlSize = 8;

// Cyclic handler blocks; the state byte follows two ID-wide links.
constexpr uint32_t kCycInfoAttribute = 0;
constexpr uint32_t kCycInfoHandler = 4;
constexpr uint32_t kCycInfoSize = 16;
constexpr uint32_t kCycCtrlNextTime = 0;
constexpr uint32_t kCycCtrlLinks = 4;
constexpr uint8_t kCycRunning = 0x01;

// The symbols the image defines, by the names a kernel gives them.
using kernel_symbol::kCnstbl;
using kernel_symbol::kStackLimit;
using kernel_symbol::kSystbl;
using kernel_symbol::kTcb;
using kernel_symbol::kVer;
using kernel_symbol::kVersion;

inline uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}
} // namespace image_block
