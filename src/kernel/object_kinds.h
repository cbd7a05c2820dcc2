// The kernel's object kinds, in one table: each kind's code (the high nibble
// of an object's attribute byte), its census count, and its table of control
// blocks with that table's symbol, whose size the census has the host
// evaluate. The census counts by it; every object view picks its objects by it.
#pragma once

#include "kernel/kernel_layout.h"

#include <cstddef>
#include <cstdint>

// The kinds, in the order of the table: the census evaluates their sizes so.
enum class KindId {
    kTask,
    kSemaphore,
    kEventFlag,
    kDataQueue,
    kMailbox,
    kMemoryPool,
    kCyclicHandler,
    kCount
};

struct ObjectKind {
    uint8_t code;                   // attribute byte AND kKindMask
    uint16_t KernelLayout::*count;  // the census count
    KindTable KernelLayout::*table; // the control-block table
    const char* tableSymbol;        // the table's symbol; "sizeof (<symbol>)" is its size
};

// The bits of an attribute byte that tell the object's kind.
constexpr uint8_t kKindMask = 0xF0;
// The code of a data queue's sending side, an object number of its own that
// no kind counts.
constexpr uint8_t kDataQueueSendCode = 0x80;

// Code, count, table, symbol.
inline constexpr ObjectKind kObjectKinds[] = {
    {0x40, &KernelLayout::tskCount, &KernelLayout::tskTable, "_kernel_tcb"},
    {0x50, &KernelLayout::semCount, &KernelLayout::semTable, "_kernel_sem"},
    {0x60, &KernelLayout::flgCount, &KernelLayout::flgTable, "_kernel_flg"},
    {0x70, &KernelLayout::dtqCount, &KernelLayout::dtqTable, "_kernel_dtq"},
    {0x90, &KernelLayout::mbxCount, &KernelLayout::mbxTable, "_kernel_mbx"},
    {0xA0, &KernelLayout::mpfCount, &KernelLayout::mpfTable, "_kernel_mpf"},
    {0x30, &KernelLayout::cycCount, &KernelLayout::cycTable, "_kernel_cyc"},
};
static_assert(sizeof kObjectKinds / sizeof kObjectKinds[0] == static_cast<size_t>(KindId::kCount),
              "one row per kind");

constexpr const ObjectKind& KindOf(KindId kind) {
    return kObjectKinds[static_cast<size_t>(kind)];
}
