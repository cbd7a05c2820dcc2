// The system view's own table build (fixed labels, no "-") and its cells.
#include "views/system_view.h"

#include "framework/byte_record.h"

#include <cinttypes>

namespace {

constexpr unsigned kRowCount = 5;
constexpr uint32_t kTableData = 0;
constexpr char kTableName[] = "";
constexpr uint32_t kWordWidth = 4;
constexpr uint32_t kTimeWidth = 8; // systim and diftim: two 32-bit words each
constexpr unsigned kLabelColumn = 0;
constexpr unsigned kValueColumn = 1;

enum Row { kClockRow, kTickRow, kPriorityRow, kCountRow, kVersionRow };

const ColumnSpec kColumns[] = {
    {"Parameter", 16},
    {"Value", 70},
};

const char* const kLabels[kRowCount] = {
    "System Clock", "Tick Time", "Task Max Priority", "Object Count", "Version Information",
};

constexpr uint64_t kMsPerHour = 3600000;
constexpr uint64_t kMsPerMinute = 60000;
constexpr uint64_t kMsPerSecond = 1000;
constexpr unsigned kHighWordShift = 32;

constexpr uint32_t kEditionMask = 0xF00;
constexpr uint32_t kProcessorMask = 0xFF;

struct Name {
    uint32_t value;
    const char* text;
};
const Name kEditions[] = {
    {0x100, "Corvane/Lite "},
    {0x200, "Corvane/Plus "},
};
const Name kProcessors[] = {
    {0x41, "for ARMv4T"},
    {0x42, "for ARMv5T"},
    {0x43, "for ARMv6T"},
    {0x44, "for Cortex-M3"},
};

template <unsigned N> const char* NameOf(const Name (&names)[N], uint32_t value) {
    for (const Name& name : names) {
        if (name.value == value) {
            return name.text;
        }
    }
    return "";
}

} // namespace

CSysSts::CSysSts(KernelModel& kernel)
    : CStatusView(kernel, Descriptor{kColumns, ColumnCount(kColumns), &CSysSts::BuildSystemTable,
                                     &CSysSts::FillSystemCells, false}) {}

int CSysSts::BuildSystemTable(CStatusView& view) {
    return static_cast<CSysSts&>(view).Build();
}

int CSysSts::FillSystemCells(CStatusView& view, ReadSnapshot& snapshot) {
    return static_cast<CSysSts&>(view).Fill(snapshot);
}

int CSysSts::Build() {
    pane_.RemoveAllItems();
    table_ = pane_.CreateTable(kTableName, kRowCount, Columns(), kTableData);
    table_->Clear();
    pane_.AddItem(table_);
    CreateColumns(kRowCount, false);
    for (unsigned row = 0; row < kRowCount; ++row) {
        SetCell(row, kLabelColumn, kLabels[row]);
    }
    return 1;
}

int CSysSts::Fill(ReadSnapshot& snapshot) {
    if (!kernel_.discovered) {
        return 0;
    }
    const KernelLayout& layout = Layout();
    // The two 64-bit times, one read when they lie side by side.
    snapshot.Plan(layout.systimAddr, kTimeWidth);
    snapshot.Plan(layout.diftimAddr, kTimeWidth);
    snapshot.Fetch();
    ShowClock();
    SetCell(kTickRow, kValueColumn, text_.Format("%d ms", static_cast<int32_t>(layout.tick)));
    const uint32_t priority = Read(layout.cnstblAddr + layout.cnstblOffsets[kCnsTskpriMax], layout.idSize);
    SetCell(kPriorityRow, kValueColumn, text_.Format("%d", static_cast<int32_t>(priority)));
    text_.Format("TSK = %d, ", layout.tskCount)
        .Append("SEM = %d, ", layout.semCount)
        .Append("FLG = %d, ", layout.flgCount)
        .Append("DTQ = %d, ", layout.dtqCount)
        .Append("MBX = %d, ", layout.mbxCount)
        .Append("MPF = %d, ", layout.mpfCount)
        .Append("CYC = %d", layout.cycCount);
    SetCell(kCountRow, kValueColumn, text_);
    ShowVersion();
    return 1;
}

void CSysSts::ShowClock() {
    const KernelLayout& layout = Layout();
    const uint32_t systimLow = Read(layout.systimAddr + layout.sysTimeLowOffset, kWordWidth);
    uint32_t high = Read(layout.systimAddr + layout.sysTimeHighOffset, kWordWidth) +
                    Read(layout.diftimAddr + layout.sysTimeHighOffset, kWordWidth);
    const uint32_t low = systimLow + Read(layout.diftimAddr + layout.sysTimeLowOffset, kWordWidth);
    if (low < systimLow) {
        ++high; // the lower words' sum carried
    }
    const uint64_t time = (static_cast<uint64_t>(high) << kHighWordShift) | low;
    // The hour count keeps all its digits: it does not fit 32 bits.
    text_.Format("%.2" PRIu64 "h", time / kMsPerHour)
        .Append(":%.2dm", static_cast<int>(time % kMsPerHour / kMsPerMinute))
        .Append(":%.2ds", static_cast<int>(time % kMsPerMinute / kMsPerSecond))
        .Append(":%.3dms", static_cast<int>(time % kMsPerSecond));
    SetCell(kClockRow, kValueColumn, text_);
}

void CSysSts::ShowVersion() {
    const ByteRecord version(Layout().kernelVer);
    const uint32_t number = version.U16(kKernelVerVersionOffset);
    const uint32_t specification = version.U16(kKernelVerSpecificationOffset);
    const uint32_t productId = version.U16(kKernelVerProductIdOffset);
    if (number == 0) {
        SetCell(kVersionRow, kValueColumn, "<not available>");
        return;
    }
    text_.Format("Version: 0x%.4X ", number);
    if (specification != 0) {
        text_.Append(", Specification: 0x%.4X ", specification);
    }
    if (productId != 0) {
        text_.Append(", Product Id: 0x%.4X   ", productId)
            .Append("%s", NameOf(kEditions, productId & kEditionMask))
            .Append("%s", NameOf(kProcessors, productId & kProcessorMask));
    }
    SetCell(kVersionRow, kValueColumn, text_);
}
