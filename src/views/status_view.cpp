#include "views/status_view.h"

#include "framework/window_object.h"
#include "pane/cells.h"

namespace {

constexpr uint8_t kUpdateFlag = 1;
constexpr uint32_t kAttachValue = 0;
constexpr uint32_t kCellData = 0;
constexpr char kEmptyName[] = "";

} // namespace

CStatusView::CStatusView(KernelModel& kernel, const Descriptor& descriptor)
    : kernel_(kernel), descriptor_(descriptor) {}

CStatusView::~CStatusView() {
    pane_.Detach(static_cast<const CSubscriberC*>(this));
}

bool CStatusView::OnEvent(uint32_t code, CPropertyC*, CVariantC&) {
    if (code == view_event_code::kTargetStop) {
        OnTargetStop();
    }
    return true;
}

void CStatusView::SetHostPane(const void* pane) {
    hostPane_ = pane;
}

int CStatusView::FirstShow() {
    if (shown_) {
        return 1;
    }
    kernel_.DiscoverKernel();
    if (!kernel_.discovered) {
        return 0;
    }
    pane_.Attach(Slot(hostPane_), static_cast<const CSubscriberC*>(this), kAttachValue);
    MeasureFont();
    BuildTable();
    FillCells();
    pane_.Update(kUpdateFlag);
    shown_ = true;
    return 1;
}

int CStatusView::OnTargetStop() {
    if (!shown_) {
        FirstShow();
        return 0;
    }
    // Discovery returns at once while it holds; after a new registration
    // cleared it, this is what lets a shown view refresh again.
    kernel_.DiscoverKernel();
    FillCells();
    pane_.Refresh();
    if (descriptor_.updateAfterRefresh) {
        pane_.Update(kUpdateFlag);
    }
    return 1;
}

int CStatusView::BuildTable() {
    return descriptor_.buildTable(*this);
}

int CStatusView::FillCells() {
    ReadSnapshot snapshot(kernel_.Snapshots());
    return descriptor_.fillCells(*this, snapshot);
}

void CStatusView::MeasureFont() {
    HWND window = WindowHandleOf(hostPane_);
    HDC context = GetDC(window);
    metrics_ = TEXTMETRICA{};
    GetTextMetricsA(context, &metrics_);
    ReleaseDC(window, context);
}

void CStatusView::CreateColumns(unsigned rows, bool dashed) {
    // The grid is sized to the table, so no row of the table lacks its cells.
    rows_ = rows;
    grid_.assign(static_cast<size_t>(rows) * Columns(), nullptr);
    CVariantC dash;
    dash.SetString(kUnknownText);
    for (unsigned column = 0; column < Columns(); ++column) {
        const ColumnSpec& spec = descriptor_.columns[column];
        pane_.SetColumnWidth(table_, column, static_cast<uint32_t>(spec.width * metrics_.tmAveCharWidth));
        pane_.SetColumnTitle(table_, column, spec.name);
        for (unsigned row = 0; row < rows; ++row) {
            CPropertyC* cell = pane_.CreateItem(kEmptyName, kEmptyName, nullptr, kCellData);
            grid_[static_cast<size_t>(row) * Columns() + column] = cell;
            pane_.SetTableItem(table_, cell, row, column);
            if (dashed) {
                pane_.SetItemValue(cell, dash);
            }
        }
    }
}

CPropertyC* CStatusView::Cell(unsigned row, unsigned column) const {
    if (row >= rows_ || column >= Columns()) {
        return nullptr;
    }
    return grid_[static_cast<size_t>(row) * Columns() + column];
}

void CStatusView::SetCell(unsigned row, unsigned column, const char* text) {
    CPropertyC* cell = Cell(row, column);
    if (cell == nullptr) {
        return;
    }
    value_.SetString(text);
    pane_.SetItemValue(cell, value_);
}

void CStatusView::DashRow(unsigned row) {
    for (unsigned column = 0; column < Columns(); ++column) {
        SetCell(row, column, kUnknownText);
    }
}
