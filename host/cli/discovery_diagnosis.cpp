/*
 * Turns the host calls of one failed discovery into a one-line reason. The sequence of calls shows
 * how far discovery came: the last call, or the absence of an expected one, selects the branch.
 * That branch puts the same question to the target services again, to tell for instance a missing
 * symbol from one at address 0. The program's facts, when given, then add a hint at the cause.
 * Finding that a live target has not yet set up its data also marks the diagnosis as one that
 * waiting can help.
 */
#include "cli/discovery_diagnosis.h"

#include "base/byte_fields.h"
#include "base/hex_word.h"
#include "target/kernel_symbols.h"
#include "target/program_target.h"
#include "target/symbol_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The kernel's symbols, as the host's kernel images name them.
using kernel_symbol::kCnstbl;
using kernel_symbol::kStackLimit;
using kernel_symbol::kSystbl;
using kernel_symbol::kTcb;
using kernel_symbol::kVer;
using kernel_symbol::kVersion;

// Compared byte for byte with the recorded text and then cut off by its length, so the space and
// the parenthesis must stay exactly as discovery sends them.
constexpr char kSizeof[] = "sizeof (";
constexpr uint32_t kWordSize = 4;
constexpr unsigned kMaxBaseSteps = 8;   // kind-12 records followed to a structure
constexpr uint32_t kMaxCompared = 4096; // bytes compared with the file

// The sizes discovery evaluates before it looks members up.
constexpr const char* kDiscoverySizes[] = {"sizeof (_kernel_cnstbl.id_max)", "sizeof (_kernel_ver)",
                                           "sizeof (_kernel_cnstbl)", "sizeof (_kernel_systbl)"};

// The members discovery looks up, in its order.
struct MemberLookup {
    const char* structure;
    // Goes into the message only; a lookup is recognised by its position and its structure, since
    // the recorded call names just the structure.
    const char* member;
};
// The order is the data here: the n-th symbol lookup after the last size is taken to be entry n -
// 1. An entry added, dropped or moved makes later failures name the wrong member.
constexpr MemberLookup kMembers[] = {
    {kTcb, "rtime"},     {kTcb, "nid"},       {kTcb, "pid"},       {kTcb, "msts"},
    {kTcb, "catr"},      {kTcb, "wobjid"},    {kTcb, "cpri"},      {kTcb, "wup"},
    {kTcb, "act"},       {kTcb, "ctx"},       {kSystbl, "pri"},    {kSystbl, "run"},
    {kSystbl, "systim"}, {kSystbl, "diftim"}, {kCnstbl, "atrtbl"}, {kCnstbl, "inftbl"},
    {kCnstbl, "waique"}, {kCnstbl, "ctrtbl"}, {kCnstbl, "tick"},   {kCnstbl, "tskpri_max"},
    {kCnstbl, "id_max"},
};

// The kinds whose table the census asks the size of.
struct KindTable {
    // Must equal the recorded command text exactly, or the failure is reported without naming the
    // kind of object.
    const char* expression;
    const char* objects;
};
constexpr KindTable kKinds[] = {
    {"sizeof (_kernel_tcb)", "tasks"},           {"sizeof (_kernel_sem)", "semaphores"},
    {"sizeof (_kernel_flg)", "event flags"},     {"sizeof (_kernel_dtq)", "data queues"},
    {"sizeof (_kernel_mbx)", "mailboxes"},       {"sizeof (_kernel_mpf)", "memory pools"},
    {"sizeof (_kernel_cyc)", "cyclic handlers"},
};

// The fields of the host's symbol and type records.
ByteReader SymbolRecord(const void* record) {
    // With the record's size given, a field beyond it reads as 0, and so does each field of a null
    // record.
    return ByteReader(record, symrec::kSymbolRecordSize);
}
ByteReader TypeRecord(const void* record) {
    return ByteReader(record, symrec::kTypeRecordSize);
}

// A null text matches a call of that service whatever its text is.
bool Is(const ServiceCall& call, Service service, const char* text = nullptr) {
    return call.service == service && (text == nullptr || call.text == text);
}

bool IsSize(const ServiceCall& call) {
    return Is(call, Service::kCommand) && call.text.compare(0, std::strlen(kSizeof), kSizeof) == 0;
}

// The symbol and the member of "sizeof (NAME[.member])".
void SizeOperand(const std::string& expression, std::string& symbol, std::string& member) {
    // For "sizeof (_kernel_cnstbl.id_max)" this leaves "_kernel_cnstbl.id_max)", the next line
    // drops the parenthesis, and the dot splits the rest into "_kernel_cnstbl" and "id_max". The
    // expression must start with the prefix, because substr throws when the text is shorter than
    // that.
    std::string inside = expression.substr(std::strlen(kSizeof));
    inside = inside.substr(0, inside.find(')'));
    size_t dot = inside.find('.');
    symbol = inside.substr(0, dot);
    member = dot == std::string::npos ? "" : inside.substr(dot + 1);
}

class Explainer {
public:
    Explainer(TargetServices& services, const ProgramFacts* facts) : services_(services), facts_(facts) {}

    Diagnosis Explain(const std::vector<ServiceCall>& calls);

private:
    // False means only that the symbol is unknown, and then the address is left as it was. A
    // symbol found at address 0 returns true, so callers test for 0 themselves.
    bool Address(const std::string& symbol, uint32_t& address) {
        const void* record = services_.FindSymbol(symbol.c_str());
        if (record == nullptr) {
            return false;
        }
        address = SymbolRecord(record).U32(symrec::kSymbolAddress);
        return true;
    }
    uint32_t ReadWord(uint32_t address) {
        // Zeroed first, so bytes that the read does not fill count as 0. The word is
        // little-endian: 78 56 34 12 gives 0x12345678.
        uint8_t bytes[kWordSize] = {};
        services_.ReadMemory(address, kWordSize, bytes);
        return ByteReader(bytes, sizeof bytes).U32(0);
    }
    // One buffer serves both ways: it carries the address of the text to the command and is then
    // read for the value and the failure flag. The text must therefore stay alive until the
    // command returns.
    bool Evaluate(const std::string& text, uint32_t& value) {
        uint8_t request[target_command::kRequestSize] = {};
        ByteWriter(request, sizeof request).Pointer(target_command::kRequestText, text.c_str());
        services_.Command(target_command::kEvaluate, request);
        ByteReader answer(request, sizeof request);
        value = answer.U32(target_command::kRequestValue);
        return answer.U32(target_command::kRequestFailed) == 0;
    }

    std::string FileName() const { return facts_ == nullptr ? "the program" : "'" + facts_->file + "'"; }
    // Joins reason and hint with "; " and leaves the separator out when there is no hint. It
    // copies waiting_ as it stands, so ValueHint has to run before the diagnosis is built.
    Diagnosis Say(const std::string& reason, const std::string& hint = "") const {
        return Diagnosis{hint.empty() ? reason : reason + "; " + hint, waiting_};
    }

    std::string SymbolHint(const std::string& symbol) const;
    std::string TypeHint(const std::string& symbol) const;
    std::string ValueHint(uint32_t address, uint32_t length);
    // Reads [address, address + length) (at most kMaxCompared bytes) from the
    // target and the file; true when they hold the same or the file nothing.
    bool Holds(uint32_t address, uint32_t length, std::vector<uint8_t>& target, std::vector<uint8_t>& file);

    Diagnosis MissingSymbol(const std::string& symbol) const {
        return Say("the symbol table has no " + symbol, SymbolHint(symbol));
    }
    Diagnosis MemberMissing(const std::string& structure, const std::string& member);
    Diagnosis SizeFailed(const std::string& expression);
    Diagnosis VersionMismatch();
    Diagnosis TickZero();

    TargetServices& services_;
    const ProgramFacts* facts_;
    // Set only by ValueHint and not reset, which is why each diagnosis gets an Explainer of its
    // own.
    bool waiting_ = false;
};

std::string Explainer::SymbolHint(const std::string& symbol) const {
    if (facts_ == nullptr) {
        return "";
    }
    if (facts_->dwarfVariables.count(symbol) != 0) {
        return "the DWARF describes it, so the linker removed it (--gc-sections or LTO): keep it referenced, "
               "e.g. with -Wl,--undefined=" +
               symbol;
    }
    return FileName() + " does not define it: is the Corvane kernel linked in?";
}

// Causes that hit the whole program are tested before the one that concerns this symbol alone. The
// result is empty when none of them applies, and the reason then stands by itself.
std::string Explainer::TypeHint(const std::string& symbol) const {
    if (facts_ == nullptr) {
        return "";
    }
    if (!facts_->hasDwarf) {
        return FileName() + " has no DWARF debug information: build with -g";
    }
    if (facts_->splitDwarf) {
        return "its DWARF is split into .dwo files (-gsplit-dwarf), which are not read: build without "
               "-gsplit-dwarf";
    }
    if (facts_->typeUnits) {
        return "its types are in type units (-fdebug-types-section), which are not read: build without "
               "-fdebug-types-section";
    }
    if (facts_->untypedVariables.count(symbol) != 0) {
        return "the DWARF describes " + symbol + " without its type, as -g1 builds it: build with -g";
    }
    return "";
}

bool Explainer::Holds(uint32_t address, uint32_t length, std::vector<uint8_t>& target,
                      std::vector<uint8_t>& file) {
    // Both copies get the shortened length, so the caller's byte loop must run over their size and
    // not over the length it asked for.
    length = std::min(length, kMaxCompared);
    target.assign(length, 0);
    file.assign(length, 0);
    services_.ReadMemory(address, length, target.data());
    // The caller must have checked that the facts and their file memory exist. When the file
    // cannot supply the range there is nothing to compare, which counts as no difference.
    return !facts_->fileMemory->Read(address, length, file.data()) || target == file;
}

// Compares what the target holds at [address, address + length) with the
// program's file. A live target whose read-only bytes differ from the file's
// runs another program; one with zeros wherever it differs from the file has
// not run the start-up code that copies the initial values yet.
std::string Explainer::ValueHint(uint32_t address, uint32_t length) {
    std::vector<uint8_t> target;
    std::vector<uint8_t> file;
    if (facts_ == nullptr || facts_->fileMemory == nullptr || Holds(address, length, target, file)) {
        return "";
    }
    // Without a live target no start-up code can still run, so a difference is put down to the
    // memory image and waiting is not offered.
    if (!facts_->live) {
        return "a --memory image changes it";
    }
    bool zerosWhereFileHasValues =
        !facts_->holdsReadOnlyApartFrom || facts_->holdsReadOnlyApartFrom(address, length);
    for (size_t i = 0; i < target.size(); ++i) {
        // With 78 56 34 12 in the file, a target holding 00 00 00 00 or 78 56 00 00 still counts
        // as not set up, while a single 01 in any of those places means other contents.
        zerosWhereFileHasValues = zerosWhereFileHasValues && (target[i] == file[i] || target[i] == 0);
    }
    if (zerosWhereFileHasValues) {
        waiting_ = true;
        return "not set up yet: the target has not run the start-up code that initialises it, a later stop "
               "can find the kernel";
    }
    return "the target holds other values there than " + FileName() + ": does it run that program?";
}

Diagnosis Explainer::MemberMissing(const std::string& structure, const std::string& member) {
    const void* symbol = services_.FindSymbol(structure.c_str());
    if (symbol == nullptr) {
        return MissingSymbol(structure);
    }
    const void* type = SymbolRecord(symbol).Pointer(symrec::kSymbolType);
    if (type == nullptr) {
        return Say(structure + " has no type in the debug information", TypeHint(structure));
    }
    // Follows derived types down to the type they stand for. The step limit ends a chain that
    // loops back on itself, and a null base is not dereferenced because its fields read as 0.
    for (unsigned step = 0;
         step < kMaxBaseSteps && TypeRecord(type).U8(symrec::kTypeKind) == symrec::kKindDerived; ++step) {
        type = TypeRecord(type).Pointer(symrec::kTypeBase);
    }
    uint8_t kind = TypeRecord(type).U8(symrec::kTypeKind);
    if ((kind != symrec::kKindStructure && kind != symrec::kKindUnion) ||
        TypeRecord(type).Pointer(symrec::kTypeMembers) == nullptr) {
        return Say("the type of " + structure + " is no structure with members", TypeHint(structure));
    }
    // The members are not searched here: that this one is missing follows from discovery having
    // stopped at its lookup.
    return Say(structure + " has no member '" + member + "'", TypeHint(structure));
}

Diagnosis Explainer::SizeFailed(const std::string& expression) {
    std::string symbol;
    std::string member;
    SizeOperand(expression, symbol, member);
    std::string reason = expression + " cannot be evaluated";
    // A missing symbol explains the failure better than its type does, so the type is considered
    // only once the symbol is found.
    if (services_.FindSymbol(symbol.c_str()) == nullptr) {
        return Say(reason + ": the symbol table has no " + symbol, SymbolHint(symbol));
    }
    return Say(reason, TypeHint(symbol));
}

Diagnosis Explainer::VersionMismatch() {
    uint32_t versionAddr = 0;
    uint32_t verAddr = 0;
    Address(kVersion, versionAddr);
    Address(kVer, verAddr);
    uint32_t word = ReadWord(versionAddr);
    std::string hint = ValueHint(versionAddr, kWordSize);
    return Say(std::string(kVersion) + " holds " + HexWord(word) + ", not the address of " + kVer + " (" +
                   HexWord(verAddr) + ")",
               hint);
}

Diagnosis Explainer::TickZero() {
    uint32_t cnstbl = 0;
    uint32_t size = 0;
    Address(kCnstbl, cnstbl);
    Evaluate("sizeof (_kernel_cnstbl)", size);
    // A size of 0 leaves both copies empty and equal, so the message then carries no hint.
    std::string hint = ValueHint(cnstbl, size);
    return Say("the kernel's tick (_kernel_cnstbl.tick) reads 0", hint);
}

Diagnosis Explainer::Explain(const std::vector<ServiceCall>& calls) {
    // Has to come first, since back() on an empty vector is undefined.
    if (calls.empty()) {
        return Say("the plug-in asked the host nothing");
    }
    const ServiceCall& last = calls.back();
    bool versionReported = std::any_of(calls.begin(), calls.end(),
                                       [](const ServiceCall& call) { return Is(call, Service::kMemoryB); });
    // Without a kMemoryB call, discovery is taken to have ended at or before the version check.
    if (!versionReported) {
        // Steps one to five: the three symbols, then the version record's check.
        for (const char* symbol : {kCnstbl, kVersion, kVer}) {
            if (Is(last, Service::kFindSymbol, symbol)) {
                uint32_t address = 0;
                if (!Address(symbol, address)) {
                    return MissingSymbol(symbol);
                }
                if (address == 0) {
                    return Say(std::string(symbol) + " is at address 0");
                }
            }
        }
        // Reached when the last call was no lookup of these symbols, or when the symbol it asked
        // for does exist at a nonzero address, which leaves the comparison of the version word as
        // what failed.
        return VersionMismatch();
    }
    // Tested before the stack limit below, so a list that holds that lookup but ends on a size is
    // reported by the size.
    if (IsSize(last)) {
        bool census = std::none_of(std::begin(kDiscoverySizes), std::end(kDiscoverySizes),
                                   [&](const char* size) { return last.text == size; });
        for (const KindTable& kind : kKinds) {
            if (census && last.text == kind.expression) {
                Diagnosis size = SizeFailed(last.text);
                // Only the reason of the inner diagnosis is reused, and it already includes its
                // hint.
                return Say("the attribute table lists " + std::string(kind.objects) + ", but " + size.reason);
            }
        }
        return SizeFailed(last.text);
    }
    auto stackLimit = std::find_if(calls.begin(), calls.end(), [](const ServiceCall& call) {
        return Is(call, Service::kFindSymbol, kStackLimit);
    });
    if (stackLimit != calls.end()) {
        return TickZero();
    }
    // The member lookups: one findSymbol of the structure each, after the last size.
    auto lastSize =
        std::find_if(calls.rbegin(), calls.rend(), [](const ServiceCall& call) { return IsSize(call); });
    // Reverse iterators cover just the calls made after the last size. Three symbol lookups there
    // point to kMembers[2], the "pid" of kTcb; eleven point to kMembers[10], the "pri" of kSystbl.
    size_t lookups = static_cast<size_t>(std::count_if(
        calls.rbegin(), lastSize, [](const ServiceCall& call) { return Is(call, Service::kFindSymbol); }));
    // The lower bound keeps lookups - 1 from wrapping around. Comparing the structure's name
    // catches a call sequence that does not fit the table, which then gets the general message
    // below.
    if (lookups >= 1 && lookups <= std::size(kMembers) && Is(last, Service::kFindSymbol) &&
        last.text == kMembers[lookups - 1].structure) {
        return MemberMissing(kMembers[lookups - 1].structure, kMembers[lookups - 1].member);
    }
    return Say("discovery stopped after " + std::to_string(calls.size()) + " host calls, the last " +
               ServiceName(last.service) + (last.text.empty() ? "" : " '" + last.text + "'"));
}

} // namespace

Diagnosis DiagnoseDiscovery(const std::vector<ServiceCall>& calls, TargetServices& services,
                            const ProgramFacts* facts) {
    Explainer explainer(services, facts);
    return explainer.Explain(calls);
}
