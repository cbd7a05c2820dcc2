// The census: counts the kernel's objects by the kind in the upper four bits
// of each attribute byte, and checks that every kind present has its table in
// the debug information.
#include "kernel_model.h"

namespace {
constexpr uint8_t kKindMask = 0xF0;
// Object numbers are 16-bit: the walk covers at most IDs 0 to this.
constexpr uint32_t kHighestObjectId = 0xFFFF;
constexpr uint16_t kMaxCount = 0xFFFF;

struct ObjectKind {
    uint8_t code;
    uint16_t KernelLayout::*count;
    const char* sizeExpression;
};

// In the order in which the kinds' size expressions are evaluated.
constexpr ObjectKind kKinds[] = {
    {0x40, &KernelLayout::tskCount, "sizeof (_kernel_tcb)"},
    {0x50, &KernelLayout::semCount, "sizeof (_kernel_sem)"},
    {0x60, &KernelLayout::flgCount, "sizeof (_kernel_flg)"},
    {0x70, &KernelLayout::dtqCount, "sizeof (_kernel_dtq)"},
    {0x90, &KernelLayout::mbxCount, "sizeof (_kernel_mbx)"},
    {0xA0, &KernelLayout::mpfCount, "sizeof (_kernel_mpf)"},
    {0x30, &KernelLayout::cycCount, "sizeof (_kernel_cyc)"},
};
} // namespace

bool KernelModel::Census() {
    for (const ObjectKind& kind : kKinds) {
        layout.*kind.count = 0;
    }
    uint32_t lastId = layout.idMax < kHighestObjectId ? layout.idMax : kHighestObjectId;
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
        uint16_t size = 0;
        if (layout.*kind.count != 0 && !EvaluateSize(kind.sizeExpression, size)) {
            return false;
        }
    }
    return true;
}
