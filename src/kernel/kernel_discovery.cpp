// Kernel layout discovery: finds the kernel's symbols, checks its version
// record, learns the ID width and member offsets, reads the table addresses
// and counts the objects. Each step below is one stage; the early returns of
// DiscoverKernel are the only ways discovery fails.
#include "kernel/kernel_model.h"

#include <cstring>

namespace {
constexpr char kCnstbl[] = "_kernel_cnstbl";
constexpr char kSystbl[] = "_kernel_systbl";
constexpr char kTcb[] = "_kernel_tcb";
constexpr char kVer[] = "_kernel_ver";
constexpr char kVersion[] = "_kernel_version";
constexpr char kStackLimit[] = "Image$$CSTACK$$ZI$$Limit";

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kTickSize = 2;
constexpr uint16_t kRelTimeSize = 4;
constexpr uint16_t kFlgPtnSize = 4;
constexpr uint16_t kWideCountVersion = 512;

// Size expressions evaluated after the ID width, whose values are not kept.
constexpr const char* kCheckedSizes[] = {"sizeof (_kernel_ver)", "sizeof (_kernel_cnstbl)",
                                         "sizeof (_kernel_systbl)"};
constexpr char kIdSizeExpression[] = "sizeof (_kernel_cnstbl.id_max)";

constexpr const char* kTcbMembers[kTcbCount] = {"rtime",  "nid",  "pid", "msts", "catr",
                                                "wobjid", "cpri", "wup", "act",  "ctx"};
constexpr const char* kSystblMembers[kSysCount] = {"pri", "run", "systim", "diftim"};
constexpr const char* kCnstblMembers[kCnsCount] = {"atrtbl", "inftbl",     "waique", "ctrtbl",
                                                   "tick",   "tskpri_max", "id_max"};

// One structure's member lookups: its member names and where their offsets go.
struct MemberTable {
    const char* structure;
    const char* const* names;
    size_t count;
    uint16_t* offsets;
};

// The fixed block offsets.
namespace fixed {
constexpr uint16_t kSysTimeHigh = 0;
constexpr uint16_t kSysTimeLow = 4;
constexpr uint16_t kWaitQueueFirst = 0;
constexpr uint16_t kTskInfoEntry = 4;
constexpr uint16_t kTskInfoStackSize = 8;
constexpr uint16_t kTskInfoStack = 12;
constexpr uint16_t kSemInfoInitCount = 0;
constexpr uint16_t kSemInfoMaxCount = 1;
constexpr uint16_t kSemCtrlCount = 0;
constexpr uint16_t kFlgInfoInitPattern = 0;
constexpr uint16_t kFlgCtrlPattern = 0;
constexpr uint16_t kDtqInfoTotalCount = 0;
constexpr uint16_t kDtqInfoBase = 4;
constexpr uint16_t kDtqCtrlQueueCount = 2;
constexpr uint16_t kMbxCtrlNextMessage = 0;
constexpr uint16_t kMpfInfoTotalBlocks = 0;
constexpr uint16_t kMpfInfoBlockSizeNarrow = 2;
constexpr uint16_t kMpfInfoBaseNarrow = 4;
constexpr uint16_t kMpfInfoBlockSizeWide = 4;
constexpr uint16_t kMpfInfoBaseWide = 8;
constexpr uint16_t kMpfCtrlFreeBlocks = 4;
constexpr uint16_t kCycInfoHandler = 4;
constexpr uint16_t kCycCtrlLeftTime = 0;
constexpr uint16_t kCycCtrlStatusBase = 4; // followed by two IDs
} // namespace fixed
} // namespace

// One run of discovery with what its steps hand each other.
class KernelModel::Discovery {
public:
    explicit Discovery(KernelModel& model) : model_(model), layout_(model.layout) {}

    // _kernel_cnstbl must be a known symbol.
    bool FindConfigurationTable() { return !model_.host_.FindSymbol(kCnstbl).record.IsNull(); }

    // _kernel_version must be known; its word is read.
    bool ReadVersionPointer() {
        SymbolRecordView symbol = model_.host_.FindSymbol(kVersion);
        if (symbol.record.IsNull()) {
            return false;
        }
        versionAddr_ = symbol.Address();
        versionWord_ = model_.ReadValue(versionAddr_, kWordSize);
        return true;
    }

    // _kernel_ver must be known at a nonzero address; it is copied.
    bool CopyVersionRecord() {
        SymbolRecordView symbol = model_.host_.FindSymbol(kVer);
        if (symbol.record.IsNull() || symbol.Address() == 0) {
            return false;
        }
        verAddr_ = symbol.Address();
        std::memset(layout_.kernelVer, 0, sizeof layout_.kernelVer);
        model_.ReadTarget(verAddr_, kKernelVerSize, layout_.kernelVer);
        return true;
    }

    // The kernel's pointer to its version record must point at _kernel_ver.
    bool CheckVersionPointer() const { return versionWord_ == verAddr_; }

    // Tells the host about the version pointer: its address, 4, and a zero word.
    void ReportVersionPointer() {
        uint8_t zero[kWordSize] = {};
        model_.host_.MemoryB(versionAddr_, kWordSize, zero);
    }

    // The ID width and the structure sizes must all evaluate.
    bool EvaluateSizes() {
        layout_.relTimeSize = kRelTimeSize;
        layout_.flgPtnSize = kFlgPtnSize;
        if (!model_.EvaluateSize(kIdSizeExpression, layout_.idSize)) {
            return false;
        }
        layout_.waitQueueEntrySize = static_cast<uint16_t>(2 * layout_.idSize);
        for (const char* expression : kCheckedSizes) {
            uint16_t unused = 0;
            if (!model_.EvaluateSize(expression, unused)) {
                return false;
            }
        }
        return true;
    }

    void SetFixedOffsets() {
        bool wideCounts = model_.KernelVersion() >= kWideCountVersion;
        layout_.sysTimeHighOffset = fixed::kSysTimeHigh;
        layout_.sysTimeLowOffset = fixed::kSysTimeLow;
        layout_.waitQueueFirstOffset = fixed::kWaitQueueFirst;
        layout_.tskInfoEntryOffset = fixed::kTskInfoEntry;
        layout_.tskInfoStackSizeOffset = fixed::kTskInfoStackSize;
        layout_.tskInfoStackOffset = fixed::kTskInfoStack;
        layout_.semInfoInitCountOffset = fixed::kSemInfoInitCount;
        layout_.semInfoMaxCountOffset = fixed::kSemInfoMaxCount;
        layout_.semCtrlCountOffset = fixed::kSemCtrlCount;
        layout_.flgInfoInitPatternOffset = fixed::kFlgInfoInitPattern;
        layout_.flgCtrlPatternOffset = fixed::kFlgCtrlPattern;
        layout_.dtqInfoTotalCountOffset = fixed::kDtqInfoTotalCount;
        layout_.dtqInfoBaseOffset = fixed::kDtqInfoBase;
        layout_.dtqCtrlQueueCountOffset = fixed::kDtqCtrlQueueCount;
        layout_.mbxCtrlNextMessageOffset = fixed::kMbxCtrlNextMessage;
        layout_.mpfInfoTotalBlocksOffset = fixed::kMpfInfoTotalBlocks;
        layout_.mpfInfoBlockSizeOffset =
            wideCounts ? fixed::kMpfInfoBlockSizeWide : fixed::kMpfInfoBlockSizeNarrow;
        layout_.mpfInfoBaseOffset = wideCounts ? fixed::kMpfInfoBaseWide : fixed::kMpfInfoBaseNarrow;
        layout_.mpfCtrlFreeBlocksOffset = fixed::kMpfCtrlFreeBlocks;
        layout_.cycInfoHandlerOffset = fixed::kCycInfoHandler;
        layout_.cycCtrlLeftTimeOffset = fixed::kCycCtrlLeftTime;
        layout_.cycCtrlStatusOffset = static_cast<uint16_t>(fixed::kCycCtrlStatusBase + 2 * layout_.idSize);
    }

    // The 21 members, in order; the first one missing fails discovery.
    bool LookUpMemberOffsets() {
        const MemberTable tables[] = {
            {kTcb, kTcbMembers, kTcbCount, layout_.tcbOffsets},
            {kSystbl, kSystblMembers, kSysCount, layout_.systblOffsets},
            {kCnstbl, kCnstblMembers, kCnsCount, layout_.cnstblOffsets},
        };
        for (const MemberTable& table : tables) {
            for (size_t member = 0; member < table.count; ++member) {
                if (!model_.FindMemberOffset(table.offsets[member], table.structure, table.names[member])) {
                    return false;
                }
            }
        }
        return true;
    }

    void SetStructureAddresses() {
        layout_.cnstblAddr = model_.host_.FindSymbol(kCnstbl).Address();
        layout_.systblAddr = model_.host_.FindSymbol(kSystbl).Address();
        layout_.systimAddr = layout_.systblAddr + layout_.systblOffsets[kSysSystim];
        layout_.diftimAddr = layout_.systblAddr + layout_.systblOffsets[kSysDiftim];
    }

    void ReadTableAddresses() {
        layout_.atrtblAddr = ReadConfigurationWord(kCnsAtrtbl);
        layout_.inftblAddr = ReadConfigurationWord(kCnsInftbl);
        layout_.waiqueAddr = ReadConfigurationWord(kCnsWaique);
        layout_.ctrtblAddr = ReadConfigurationWord(kCnsCtrtbl);
    }

    // A missing stack limit symbol is no failure.
    void FindStackLimit() {
        layout_.stackLimitAddr = 0;
        SymbolRecordView symbol = model_.host_.FindSymbol(kStackLimit);
        if (!symbol.record.IsNull()) {
            layout_.stackLimitAddr = symbol.Address();
        }
    }

    // idSize bytes (at most 4), zero-extended.
    void ReadIdMax() { layout_.idMax = model_.ReadValue(ConfigurationMember(kCnsIdMax), layout_.idSize); }

    // A tick of 0 fails discovery.
    bool ReadTick() {
        layout_.tick = model_.ReadValue(ConfigurationMember(kCnsTick), kTickSize);
        return layout_.tick != 0;
    }

private:
    uint32_t ConfigurationMember(CnstblMember member) const {
        return layout_.cnstblAddr + layout_.cnstblOffsets[member];
    }
    uint32_t ReadConfigurationWord(CnstblMember member) {
        return model_.ReadValue(ConfigurationMember(member), kWordSize);
    }

    KernelModel& model_;
    KernelLayout& layout_;
    uint32_t versionAddr_ = 0;
    uint32_t versionWord_ = 0;
    uint32_t verAddr_ = 0;
};

void KernelModel::DiscoverKernel() {
    if (discovered) {
        return;
    }
    Discovery step(*this);
    if (!step.FindConfigurationTable()) {
        return;
    }
    if (!step.ReadVersionPointer()) {
        return;
    }
    if (!step.CopyVersionRecord()) {
        return;
    }
    if (!step.CheckVersionPointer()) {
        return;
    }
    step.ReportVersionPointer();
    if (!step.EvaluateSizes()) {
        return;
    }
    step.SetFixedOffsets();
    if (!step.LookUpMemberOffsets()) {
        return;
    }
    step.SetStructureAddresses();
    step.ReadTableAddresses();
    step.FindStackLimit();
    step.ReadIdMax();
    if (!step.ReadTick()) {
        return;
    }
    if (!Census()) {
        return;
    }
    discovered = true;
}
