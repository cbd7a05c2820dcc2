#include "read_plan.h"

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

void PlanBlocks(ReadSnapshot& snapshot, const std::vector<uint32_t>& blocks, BlockSpan span) {
    if (span.Empty()) {
        return;
    }
    const uint32_t length = span.end - span.begin;
    std::vector<uint32_t> open;
    for (uint32_t block : blocks) {
        if (!snapshot.Holds(block + span.begin, length)) {
            open.push_back(block);
        }
    }
    bool strided = open.size() >= 2 && open[1] > open[0] && open[1] - open[0] >= length;
    for (size_t i = 2; strided && i < open.size(); ++i) {
        strided = open[i] > open[i - 1] && open[i] - open[i - 1] == open[1] - open[0];
    }
    if (strided) {
        const uint64_t first = uint64_t{open.front()} + span.begin;
        const uint64_t end = uint64_t{open.back()} + span.end;
        if (end - first <= ReadSnapshot::kMaxRegionLength) {
            snapshot.Plan(static_cast<uint32_t>(first), static_cast<uint32_t>(end - first));
            return;
        }
    }
    for (uint32_t block : open) {
        snapshot.Plan(block + span.begin, length);
    }
}
