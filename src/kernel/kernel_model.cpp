#include "kernel/kernel_model.h"

#include <cstring>

static_assert(sizeof(void*) == 4, "expression requests carry 32-bit text addresses");

namespace {
constexpr uint32_t kMaxValueWidth = 4;
constexpr char kValuePrefix = '`';
// The name buffer handed to the evaluator: prefix, name, NUL.
constexpr size_t kNameBufferSize = 100;
constexpr size_t kMaxNameLength = kNameBufferSize - 2;
constexpr uint32_t kSizeMask = 0xFFFF;
// A member list is walked at most this many steps.
constexpr uint32_t kMaxMemberSteps = 65536;

constexpr uint8_t kKindDerived = 12; // array or typedef: the members of its base
constexpr uint8_t kKindStructure = 13;
constexpr uint8_t kKindUnion = 14;
// Base steps followed from a kind-12 record towards its structure, at most.
constexpr uint32_t kMaxBaseSteps = 8;

uint32_t AddressOf(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

// The members of a kind-12 record: its base's list. A base that has none and
// is itself kind 12 (a `const` object of a `typedef`'d structure, a typedef of
// a typedef) is followed further, a bounded number of steps so that a chain
// that loops ends.
ByteRecord DerivedMembers(TypeRecordView type) {
    TypeRecordView base{type.Base()};
    for (uint32_t step = 1; step < kMaxBaseSteps && base.Members().IsNull() && base.Kind() == kKindDerived;
         ++step) {
        base = TypeRecordView{base.Base()};
    }
    return base.Members();
}

// The first member record of a type: through its base for kind 12, its own
// for a structure or union, none otherwise.
ByteRecord FirstMember(TypeRecordView type) {
    switch (type.Kind()) {
    case kKindDerived:
        return DerivedMembers(type);
    case kKindStructure:
    case kKindUnion:
        return type.Members();
    default:
        return ByteRecord(nullptr);
    }
}
} // namespace

void KernelModel::ResetSizes() {
    std::memset(layout.kernelVer, 0, sizeof layout.kernelVer);
    layout.idSize = 0;
    layout.relTimeSize = 0;
    layout.flgPtnSize = 0;
    layout.waitQueueEntrySize = 0;
}

uint32_t KernelModel::ReadTarget(uint32_t address, uint32_t length, void* destination) {
    // What a successful host read answers, for a field served from a snapshot.
    constexpr uint32_t kServedResult = 1;
    if (snapshots_.Serve(address, length, destination)) {
        return kServedResult;
    }
    return host_.ReadMemory(address, length, destination);
}

uint32_t KernelModel::ReadValue(uint32_t address, uint32_t width) {
    uint8_t bytes[kMaxValueWidth] = {};
    ReadTarget(address, width < kMaxValueWidth ? width : kMaxValueWidth, bytes);
    return ByteRecord(bytes).U32(0);
}

bool KernelModel::EvaluateExpression(const char* text, uint32_t& value) {
    ExprRequest request = {};
    request.text = AddressOf(text);
    host_.Command(host_api::kEvaluateExpression, &request);
    if (request.failed != 0) {
        return false;
    }
    value = request.value;
    return true;
}

uint32_t KernelModel::EvaluateName(const char* name) {
    char text[kNameBufferSize] = {kValuePrefix};
    if (name != nullptr) {
        std::strncpy(text + 1, name, kMaxNameLength);
    }
    uint32_t value = 0;
    return EvaluateExpression(text, value) ? value : 0;
}

HostText KernelModel::SymbolAt(uint32_t address) {
    return host_.SymbolAt(address);
}

bool KernelModel::FindMemberOffset(uint16_t& offset, const char* structure, const char* member) {
    SymbolRecordView symbol = host_.FindSymbol(structure);
    if (symbol.record.IsNull()) {
        return false;
    }
    TypeRecordView type{symbol.Type()};
    if (type.record.IsNull()) {
        return false;
    }
    ByteRecord record = FirstMember(type);
    // The walk calls no host service: a region found readable stays so.
    ReadableRegion names;
    // A list that loops back is left once every record in it was compared
    // (Brent's cycle detection: `mark` is a record met before, moved ahead
    // after each power-of-two run of steps); any list within the step bound.
    const void* mark = record.Base();
    uint32_t run = 0;
    uint32_t runLimit = 1;
    for (uint32_t step = 0; !record.IsNull() && step < kMaxMemberSteps; ++step) {
        MemberRecordView candidate{record};
        if (candidate.Name().EqualsIgnoringCase(member, names)) {
            offset = candidate.Offset();
            return true;
        }
        record = candidate.Next();
        if (record.Base() == mark) {
            return false;
        }
        if (++run == runLimit) {
            mark = record.Base();
            runLimit *= 2;
            run = 0;
        }
    }
    return false;
}

uint16_t KernelModel::KernelVersion() const {
    return ByteRecord(layout.kernelVer).U16(kKernelVerVersionOffset);
}

bool KernelModel::EvaluateSize(const char* text, uint16_t& size) {
    uint32_t value = 0;
    if (!EvaluateExpression(text, value)) {
        return false;
    }
    size = static_cast<uint16_t>(value & kSizeMask);
    return true;
}
