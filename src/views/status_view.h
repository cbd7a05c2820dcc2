// What every status view shares: the pane proxy, the host pane handle, the
// shown flag, the font metrics, the table item and the cell grid, and the
// lifecycle from the host's open event to its close event. A view describes
// itself with a Descriptor (its column table, how it builds its table and
// fills its cells); OnEvent is the only virtual operation.
#pragma once

#include "kernel/kernel_model.h"
#include "kernel/read_snapshot.h"
#include "pane/subscriber.h"
#include "pane/tree_list_pane.h"
#include "pane/variant.h"
#include "platform/win32.h"
#include "views/cell_text.h"
#include "views/column_spec.h"

#include <cstdint>
#include <vector>

namespace view_event_code {
constexpr uint32_t kTargetStop = 6;
} // namespace view_event_code

// The value a cell shows until its object is known.
constexpr char kUnknownText[] = "-";

class CStatusView : public CSubscriberC {
public:
    // Code 6 runs OnTargetStop; every code answers true.
    bool OnEvent(uint32_t code, CPropertyC* item, CVariantC& value) override;

    void SetHostPane(const void* pane);
    // 1 when shown, 0 while the kernel cannot be discovered.
    int FirstShow();
    // 1 after a refresh, 0 after a FirstShow attempt.
    int OnTargetStop();
    // Creates the table item, its columns and its cell items; 1.
    int BuildTable();
    // Sets every cell from target memory; 0 while the kernel is not discovered.
    int FillCells();

    // The average character width measured by the first show (0 before).
    LONG AverageCharWidth() const { return metrics_.tmAveCharWidth; }
    // Rows of the cell grid (0 before the table is built).
    unsigned Rows() const { return rows_; }

protected:
    struct Descriptor {
        const ColumnSpec* columns;
        unsigned columnCount;
        int (*buildTable)(CStatusView& view);
        // Runs inside a read snapshot that lives for this one fill.
        int (*fillCells)(CStatusView& view, ReadSnapshot& snapshot);
        bool updateAfterRefresh; // a target stop ends with Update(1) too
    };

    CStatusView(KernelModel& kernel, const Descriptor& descriptor);
    // Detaches the view from its pane; the pane proxy then deletes its items.
    ~CStatusView();

    // The table item of `rows` rows with one cell item per row and column,
    // created column by column; each cell starts as "-" when `dashed`.
    void CreateColumns(unsigned rows, bool dashed);
    CPropertyC* Cell(unsigned row, unsigned column) const;
    unsigned Columns() const { return descriptor_.columnCount; }
    void SetCell(unsigned row, unsigned column, const char* text);
    void SetCell(unsigned row, unsigned column, const CellText& text) { SetCell(row, column, text.Text()); }
    // "-" in every cell of a row.
    void DashRow(unsigned row);

    const KernelLayout& Layout() const { return kernel_.layout; }
    // Reads min(width, 4) bytes of target memory into a zeroed 32-bit value.
    uint32_t Read(uint32_t address, uint32_t width) { return kernel_.ReadValue(address, width); }

    KernelModel& kernel_;
    CTreeListPaneC pane_;
    const void* hostPane_ = nullptr;
    bool shown_ = false;
    TEXTMETRICA metrics_ = {};
    CPropertyC* table_ = nullptr;
    CellText text_; // scratch text of the cell being filled

private:
    void MeasureFont();

    Descriptor descriptor_;
    std::vector<CPropertyC*> grid_; // row-major, rows_ x columns
    unsigned rows_ = 0;
    CVariantC value_; // the value sent with SetItemValue
};
