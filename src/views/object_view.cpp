#include "views/object_view.h"

namespace {

constexpr uint32_t kAddressWidth = 4;
constexpr uint32_t kAttributeWidth = 1;
// Object numbers are 16-bit: a walk covers at most 0 to 65535.
constexpr uint32_t kHighestObjectNumber = 0xFFFF;
constexpr uint32_t kTableData = 0;
constexpr char kTableName[] = "";
constexpr unsigned kIdColumn = 0;
// Bit 0 of an ARM code address selects the Thumb instruction set.
constexpr uint32_t kThumbBit = 0x01;

} // namespace

CObjectView::CObjectView(KernelModel& kernel, const ColumnSpec* columns, unsigned columnCount,
                         const KindView& kind, bool updateAfterRefresh)
    : CStatusView(kernel, Descriptor{columns, columnCount, &CObjectView::BuildObjectTable,
                                     &CObjectView::WalkObjects, updateAfterRefresh}),
      kind_(kind) {}

int CObjectView::BuildObjectTable(CStatusView& view) {
    return static_cast<CObjectView&>(view).Build();
}

int CObjectView::WalkObjects(CStatusView& view, ReadSnapshot& snapshot) {
    return static_cast<CObjectView&>(view).Walk(snapshot);
}

int CObjectView::Build() {
    const uint16_t count = Count();
    const unsigned rows = count == 0 ? 1 : count;
    table_ = pane_.CreateTable(kTableName, rows, Columns(), kTableData);
    pane_.RemoveAllItems();
    table_->Clear();
    pane_.AddItem(table_);
    CreateColumns(rows, true);
    rowsHoldObjects_ = false;
    return 1;
}

int CObjectView::Walk(ReadSnapshot& snapshot) {
    if (!kernel_.discovered) {
        return 0;
    }
    const uint16_t count = Count();
    if (count == 0) {
        // After a new census found none of the kind, rows that showed objects
        // lose their texts and colours; a table built without objects gets
        // its one row dashed.
        if (rowsHoldObjects_) {
            for (unsigned row = 0; row < Rows(); ++row) {
                ClearRow(row);
            }
        } else {
            DashRow(0);
        }
        rowsHoldObjects_ = false;
        return 1;
    }
    rowsHoldObjects_ = true;
    const KernelLayout& layout = Layout();
    const uint32_t last = layout.idMax < kHighestObjectNumber ? layout.idMax : kHighestObjectNumber;
    // Rows beyond those the table was built with have no cells: a larger
    // census after a rediscovery leaves its extra objects out.
    const unsigned limit = count < Rows() ? count : Rows();
    if (snapshot.Enabled()) {
        FetchForWalk(snapshot, last, limit);
    }
    if (kind_.beginWalk != nullptr) {
        kind_.beginWalk(*this);
    }
    unsigned row = 0;
    for (uint32_t id = 0; id <= last && row < limit; ++id) {
        const uint32_t attribute = Read(layout.atrtblAddr + id, kAttributeWidth);
        if ((attribute & kKindMask) != Kind().code) {
            continue;
        }
        const ObjectRef object{id, Read(layout.ctrtblAddr + kAddressWidth * id, kAddressWidth),
                               Read(layout.inftblAddr + kAddressWidth * id, kAddressWidth), row};
        kind_.fillRow(*this, object);
        ++row;
    }
    for (; row < Rows(); ++row) {
        ClearRow(row);
    }
    return 1;
}

void CObjectView::FetchForWalk(ReadSnapshot& snapshot, uint32_t last, unsigned limit) {
    const KernelLayout& layout = Layout();
    const ReadPlan& plan = kind_.plan;
    const uint32_t ids = last + 1;
    // The per-ID tables over the IDs the walk can reach and the system
    // fields: all declared by the kernel itself.
    snapshot.Plan(layout.atrtblAddr, ids * kAttributeWidth);
    snapshot.Plan(layout.ctrtblAddr, ids * kAddressWidth);
    snapshot.Plan(layout.inftblAddr, ids * kAddressWidth);
    if (plan.waitQueue) {
        snapshot.Plan(layout.waiqueAddr, ids * layout.waitQueueEntrySize);
    }
    if (plan.systemFields != nullptr) {
        const BlockSpan fields = plan.systemFields(layout);
        if (!fields.Empty()) {
            snapshot.Plan(layout.systblAddr + fields.begin, fields.end - fields.begin);
        }
    }
    // The kind's table as its symbol declares it, and the blocks the last
    // walk read: while the kernel's tables point where they did, the blocks
    // arrive with the tables, in one round of reads.
    const KindTable& table = layout.*Kind().table;
    snapshot.Plan(table.address, table.size);
    for (const TargetSpan& block : lastBlocks_) {
        snapshot.Plan(block.address, block.length);
    }
    snapshot.Fetch();

    // The blocks of the objects the walk will meet, as far as the fetched
    // tables tell; objects the tables do not cover are read field by field.
    std::vector<uint32_t> controls;
    std::vector<uint32_t> infos;
    for (uint32_t id = 0; id <= last && controls.size() < limit; ++id) {
        uint32_t attribute = 0;
        uint32_t control = 0;
        uint32_t info = 0;
        if (!snapshot.PeekValue(layout.atrtblAddr + id, kAttributeWidth, attribute)) {
            // On at the next attribute byte the snapshot holds.
            const uint32_t at = layout.atrtblAddr + id;
            const uint64_t skip = snapshot.NextHeld(at) - at;
            if (skip > last - id) {
                break;
            }
            id += static_cast<uint32_t>(skip) - 1;
            continue;
        }
        if ((attribute & kKindMask) != Kind().code ||
            !snapshot.PeekValue(layout.ctrtblAddr + kAddressWidth * id, kAddressWidth, control) ||
            !snapshot.PeekValue(layout.inftblAddr + kAddressWidth * id, kAddressWidth, info)) {
            continue;
        }
        controls.push_back(control);
        infos.push_back(info);
    }
    lastBlocks_.clear();
    if (plan.controlFields != nullptr) {
        PlanBlocks(snapshot, controls, plan.controlFields(layout), lastBlocks_);
    }
    if (plan.infoFields != nullptr) {
        PlanBlocks(snapshot, infos, plan.infoFields(layout), lastBlocks_);
    }
    snapshot.Fetch();
}

void CObjectView::ClearRow(unsigned row) {
    if (kind_.coloured) {
        for (unsigned column = 0; column < Columns(); ++column) {
            pane_.ResetItemColor(Cell(row, column));
        }
    }
    DashRow(row);
}

void CObjectView::ShowId(const ObjectRef& object) {
    SetCell(object.row, kIdColumn, text_.Format("%d", static_cast<int>(object.id)));
}

void CObjectView::ShowCode(const ObjectRef& object, unsigned addressColumn, unsigned nameColumn,
                           uint32_t stored) {
    const uint32_t address = stored & ~kThumbBit;
    SetCell(object.row, addressColumn, text_.Format("0x%.8X", address));
    const HostText name = kernel_.SymbolAt(address);
    // The characters as far as they could be read: they need not end in a NUL.
    SetCell(object.row, nameColumn,
            text_.Format("%.*s", static_cast<int>(name.length), name.Empty() ? "" : name.chars));
}

const CellText& CObjectView::WaitingTaskText(uint32_t queue) {
    const KernelLayout& layout = Layout();
    const uint32_t first = Read(
        layout.waiqueAddr + queue * layout.waitQueueEntrySize + layout.waitQueueFirstOffset, layout.idSize);
    if (first == queue) {
        return waitingText_.Format("TSK_NONE");
    }
    return waitingText_.Format("TASK ID:%d", static_cast<int>(first));
}
