#include "views/read_plan.h"

#include <cstddef>

namespace {
constexpr uint32_t kMaxFieldWidth = 4;
} // namespace

BlockSpan SpanOf(const BlockField* fields, size_t count) {
    BlockSpan span{0, 0};
    bool first = true;
    for (size_t i = 0; i < count; ++i) {
        const BlockField& field = fields[i];
        const uint32_t end = field.offset + (field.width < kMaxFieldWidth ? field.width : kMaxFieldWidth);
        if (first || field.offset < span.begin) {
            span.begin = field.offset;
        }
        if (first || end > span.end) {
            span.end = end;
        }
        first = false;
    }
    return span;
}

void PlanBlocks(ReadSnapshot& snapshot, const std::vector<uint32_t>& blocks, BlockSpan span,
                std::vector<TargetSpan>& spans) {
    if (span.Empty()) {
        return;
    }
    const uint32_t length = span.end - span.begin;
    for (uint32_t block : blocks) {
        const TargetSpan field{block + span.begin, length};
        spans.push_back(field);
        if (!snapshot.Tried(field.address, field.length)) {
            snapshot.Plan(field.address, field.length);
        }
    }
}
