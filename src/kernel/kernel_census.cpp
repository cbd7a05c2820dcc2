// The census: counts the kernel's objects by the kind in the upper four bits
// of each attribute byte, and checks that every kind present has its table in
// the debug information.
#include "kernel_model.h"

#include "read_snapshot.h"

namespace {
constexpr uint8_t kKindMask = 0xF0;
// Object numbers are 16-bit: the walk covers at most IDs 0 to this.
constexpr uint32_t kHighestObjectId = 0xFFFF;
constexpr uint16_t kMaxCount = 0xFFFF;

struct ObjectKind {
    uint8_t code;
    uint16_t KernelLayout::*count;
    const char* sizeExpression;
    const char* tableSymbol; // the symbol the size expression measures
    KindTable KernelLayout::*table;
};

// In the order in which the kinds' size expressions are evaluated.
constexpr ObjectKind kKinds[] = {
    {0x40, &KernelLayout::tskCount, "sizeof (_kernel_tcb)", "_kernel_tcb", &KernelLayout::tskTable},
    {0x50, &KernelLayout::semCount, "sizeof (_kernel_sem)", "_kernel_sem", &KernelLayout::semTable},
    {0x60, &KernelLayout::flgCount, "sizeof (_kernel_flg)", "_kernel_flg", &KernelLayout::flgTable},
    {0x70, &KernelLayout::dtqCount, "sizeof (_kernel_dtq)", "_kernel_dtq", &KernelLayout::dtqTable},
    {0x90, &KernelLayout::mbxCount, "sizeof (_kernel_mbx)", "_kernel_mbx", &KernelLayout::mbxTable},
    {0xA0, &KernelLayout::mpfCount, "sizeof (_kernel_mpf)", "_kernel_mpf", &KernelLayout::mpfTable},
    {0x30, &KernelLayout::cycCount, "sizeof (_kernel_cyc)", "_kernel_cyc", &KernelLayout::cycTable},
};
} // namespace

bool KernelModel::Census() {
    for (const ObjectKind& kind : kKinds) {
        layout.*kind.count = 0;
        layout.*kind.table = KindTable{};
    }
    uint32_t lastId = layout.idMax < kHighestObjectId ? layout.idMax : kHighestObjectId;
    // The attribute table in one read; its bytes are then served from it.
    ReadSnapshot snapshot(*this);
    snapshot.Plan(layout.atrtblAddr, lastId + 1);
    snapshot.Fetch();
    for (uint32_t id = 0; id <= lastId; ++id) {
        uint8_t attribute = 0;
        ReadTarget(layout.atrtblAddr + id, 1, &attribute);
        for (const ObjectKind& kind : kKinds) {
            uint16_t& count = layout.*kind.count;
            if ((attribute & kKindMask) == kind.code && count < kMaxCount) {
                ++count;
            }
        }
    }
    for (const ObjectKind& kind : kKinds) {
        if (layout.*kind.count == 0) {
            continue;
        }
        KindTable& table = layout.*kind.table;
        if (!EvaluateSize(kind.sizeExpression, table.size)) {
            table.size = 0;
            return false;
        }
        if (strategy_ == ReadStrategy::kBulk) {
            FindKindTable(kind.tableSymbol, table);
        } else {
            table.size = 0;
        }
    }
    return true;
}

void KernelModel::FindKindTable(const char* symbol, KindTable& table) {
    SymbolRecordView record = host_.FindSymbol(symbol);
    table.address = record.Address();
    if (record.record.IsNull()) {
        table.size = 0;
    }
}
