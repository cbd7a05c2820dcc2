// Fuzzes the host's debug-information records as the plug-in reads them:
// symbol, type and member records whose kinds, offsets, names and pointers
// the input decides, member names and the device name as characters in the
// record or behind a pointer, member lists that loop back or end in null
// pointers, size expressions that fail or give any value, and a target
// memory of fuzz bytes. Runs the whole plug-in (discovery, all eight views,
// a few stops).
#include "fuzz_session.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

// Record layout of the host (a pool of equal slots; pointers are slot
// addresses, text pointers point at NUL-terminated strings, or null). A
// symbol's address (19) and a member's offset (19) are the slot's raw bytes.
constexpr size_t kSlotSize = 32;
constexpr size_t kMaxSlots = 48;
constexpr uint32_t kSymbolType = 28;
constexpr uint32_t kTypeKind = 0;
constexpr uint32_t kTypeBase = 12;
constexpr uint32_t kTypeMembers = 16;
constexpr uint32_t kMemberNext = 0;
constexpr uint32_t kMemberName = 8;
constexpr size_t kMemberNameRoom = 11; // the characters in the record, up to the offset at 19
constexpr uint32_t kNameText = 8;
constexpr uint32_t kEvaluate = 2080;
constexpr uint32_t kRequestText = 0;
constexpr uint32_t kRequestValue = 4;
constexpr uint32_t kRequestFailed = 20;
constexpr size_t kMaxNameLength = 300;
constexpr size_t kMemorySize = 4096;
constexpr unsigned kStops = 3;

// What a slot holds.
enum Role { kSymbolRole, kTypeRole, kMemberRole, kNameRole };
// Type kinds: the three with members, and two without.
const uint8_t kKinds[] = {12, 13, 14, 0, 1};

template <typename T, size_t N> const T& Pick(FuzzedDataProvider& in, const T (&table)[N]) {
    return table[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

const char* const kNames[] = {"_kernel_cnstbl",
                              "_kernel_systbl",
                              "_kernel_tcb",
                              "_kernel_ver",
                              "_kernel_version",
                              "Image$$CSTACK$$ZI$$Limit",
                              "rtime",
                              "nid",
                              "pid",
                              "msts",
                              "catr",
                              "wobjid",
                              "cpri",
                              "wup",
                              "act",
                              "ctx",
                              "pri",
                              "run",
                              "systim",
                              "diftim",
                              "atrtbl",
                              "inftbl",
                              "waique",
                              "ctrtbl",
                              "tick",
                              "tskpri_max",
                              "id_max"};

void Put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof value);
}
uint32_t Address(const void* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

class RecordTarget : public TargetServices {
public:
    explicit RecordTarget(FuzzedDataProvider& in) {
        size_t slots = in.ConsumeIntegralInRange<size_t>(1, kMaxSlots);
        slots_.resize(slots);
        for (auto& slot : slots_) {
            std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(kSlotSize);
            if (!bytes.empty()) {
                std::memcpy(slot.data(), bytes.data(), bytes.size());
            }
        }
        // Every slot plays one role; a pointer field leads to a slot of the
        // role the host gives it (or is null), as a host's records do. Lists
        // and base chains may loop.
        roles_.resize(slots);
        for (Role& role : roles_) {
            role = static_cast<Role>(in.ConsumeIntegralInRange<int>(kSymbolRole, kNameRole));
        }
        for (size_t i = 0; i < slots; ++i) {
            uint8_t* record = slots_[i].data();
            switch (roles_[i]) {
            case kSymbolRole:
                Put32(record + kSymbolType, PointerTo(in, kTypeRole));
                break;
            case kTypeRole:
                record[kTypeKind] = Pick(in, kKinds);
                Put32(record + kTypeBase, PointerTo(in, kTypeRole));
                Put32(record + kTypeMembers, PointerTo(in, kMemberRole));
                break;
            case kMemberRole:
                Put32(record + kMemberNext, PointerTo(in, kMemberRole));
                if (in.ConsumeBool()) {
                    PutInlineName(in, record + kMemberName);
                } else {
                    Put32(record + kMemberName, TextPointer(in));
                }
                break;
            case kNameRole: // a symbol name, as symbolAt hands one out
                Put32(record + kNameText, TextPointer(in));
                break;
            }
        }
        for (const char* name : kNames) {
            if (in.ConsumeBool()) {
                symbols_[name] = PointerTo(in, kSymbolRole);
            }
        }
        memory_ = in.ConsumeBytes<uint8_t>(kMemorySize);
        memoryBase_ = in.ConsumeIntegral<uint32_t>();
        sizeSeed_ = in.ConsumeIntegral<uint32_t>();
    }

    uint32_t Command(uint32_t code, void* request) override {
        if (code != kEvaluate || request == nullptr) {
            return 0;
        }
        uint8_t* bytes = static_cast<uint8_t*>(request);
        uint32_t text;
        std::memcpy(&text, bytes + kRequestText, sizeof text);
        uint32_t hash = sizeSeed_;
        for (const char* c = reinterpret_cast<const char*>(static_cast<uintptr_t>(text)); c != nullptr && *c;
             ++c) {
            hash = hash * 31 + static_cast<uint8_t>(*c);
        }
        Put32(bytes + kRequestValue, hash % 9);
        Put32(bytes + kRequestFailed, (hash >> 8) % 7 == 0);
        return 1;
    }

    uint32_t ReadMemory(uint32_t address, uint32_t length, void* destination) override {
        uint64_t start = static_cast<uint64_t>(address) - memoryBase_;
        if (address < memoryBase_ || start + length > memory_.size()) {
            return 0;
        }
        std::memcpy(destination, memory_.data() + start, length);
        return 1;
    }

    uint32_t MemoryB(uint32_t, uint32_t, void*) override { return 1; }

    const void* FindSymbol(const char* name) override {
        auto it = symbols_.find(name);
        return it == symbols_.end() ? nullptr
                                    : reinterpret_cast<const void*>(static_cast<uintptr_t>(it->second));
    }

    const void* SymbolAt(uint32_t address, uint32_t, uint32_t) override {
        size_t slot = address % slots_.size();
        return roles_[slot] == kNameRole ? slots_[slot].data() : nullptr;
    }

private:
    // Null, or a slot of `role`.
    uint32_t PointerTo(FuzzedDataProvider& in, Role role) {
        size_t pick = in.ConsumeIntegralInRange<size_t>(0, slots_.size());
        return pick == slots_.size() || roles_[pick] != role ? 0 : Address(slots_[pick].data());
    }

    static std::string Name(FuzzedDataProvider& in) {
        return in.ConsumeBool()
                   ? std::string(kNames[in.ConsumeIntegralInRange<size_t>(0, std::size(kNames) - 1)])
                   : in.ConsumeRandomLengthString(kMaxNameLength);
    }

    uint32_t TextPointer(FuzzedDataProvider& in) {
        if (!in.ConsumeBool()) {
            return 0;
        }
        texts_.push_back(Name(in));
        return Address(texts_.back().c_str());
    }

    // A name's characters in the record, cut at the room (no NUL when they
    // fill it); the slot's bytes after a shorter name stay as the input made them.
    static void PutInlineName(FuzzedDataProvider& in, uint8_t* field) {
        const std::string name = Name(in);
        const size_t length = name.size() < kMemberNameRoom ? name.size() + 1 : kMemberNameRoom;
        std::memcpy(field, name.c_str(), length);
    }

    std::vector<std::array<uint8_t, kSlotSize>> slots_;
    std::deque<std::string> texts_; // a deque: texts never move once made
    std::vector<Role> roles_;
    std::map<std::string, uint32_t> symbols_; // name -> symbol record (0: none)
    std::vector<uint8_t> memory_;
    uint32_t memoryBase_ = 0;
    uint32_t sizeSeed_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    RecordTarget target(in);
    const char* device = in.ConsumeBool() ? "STM32F407 (ARM Cortex-M4)" : "SH7216";
    FuzzSession session(target, device, in.ConsumeBool() ? TextForm::kInline : TextForm::kPointer);
    session.OpenAll();
    for (unsigned stop = 0; stop < kStops; ++stop) {
        session.TargetStop();
    }
    return 0;
}
