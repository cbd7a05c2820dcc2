// The census: counts the kernel's objects by the kind in the upper four bits
// of each attribute byte, and checks that every kind present has its table in
// the debug information.
#include "kernel/kernel_model.h"
#include "kernel/object_kinds.h"
#include "kernel/read_snapshot.h"

#include <cstdio>

namespace {
// Object numbers are 16-bit: the walk covers at most IDs 0 to this.
constexpr uint32_t kHighestObjectId = 0xFFFF;
constexpr uint16_t kMaxCount = 0xFFFF;
constexpr char kSizeOf[] = "sizeof ()";
constexpr size_t kSizeExpressionLength = 32;

// True when "sizeof (<symbol>)" of every kind fits its buffer.
constexpr bool SizeExpressionsFit() {
    for (const ObjectKind& kind : kObjectKinds) {
        size_t length = 0;
        while (kind.tableSymbol[length] != '\0') {
            ++length;
        }
        if (length + sizeof kSizeOf > kSizeExpressionLength) {
            return false;
        }
    }
    return true;
}
static_assert(SizeExpressionsFit(), "a size expression is cut");
} // namespace

bool KernelModel::Census() {
    for (const ObjectKind& kind : kObjectKinds) {
        layout.*kind.count = 0;
        layout.*kind.table = KindTable{};
    }
    uint32_t lastId = layout.idMax < kHighestObjectId ? layout.idMax : kHighestObjectId;
    // The attribute table in one read; its bytes are then served from it.
    ReadSnapshot snapshot(snapshots_);
    snapshot.Plan(layout.atrtblAddr, lastId + 1);
    snapshot.Fetch();
    for (uint32_t id = 0; id <= lastId; ++id) {
        uint8_t attribute = 0;
        ReadTarget(layout.atrtblAddr + id, 1, &attribute);
        for (const ObjectKind& kind : kObjectKinds) {
            uint16_t& count = layout.*kind.count;
            if ((attribute & kKindMask) == kind.code && count < kMaxCount) {
                ++count;
            }
        }
    }
    for (const ObjectKind& kind : kObjectKinds) {
        if (layout.*kind.count == 0) {
            continue;
        }
        KindTable& table = layout.*kind.table;
        char sizeExpression[kSizeExpressionLength];
        std::snprintf(sizeExpression, sizeof sizeExpression, "sizeof (%s)", kind.tableSymbol);
        if (!EvaluateSize(sizeExpression, table.size)) {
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
