/*
 * Keeps each symbol, type and member twice: as plain fields for the host's own lookups, and as a
 * byte record whose address is handed out. Records point at each other and at name characters by
 * raw address, so each item sits in its own heap object and stays put while the containers grow.
 * Types come first, then their members and the symbols that refer to them. Some setters change
 * only the record, so that it differs from the fields on purpose.
 */
#include "symbol_table.h"

#include "byte_fields.h"

#include <iterator>
#include <stdexcept>

static_assert(sizeof(void*) == 4, "the symbol records hold 32-bit pointers");

namespace {

// The fields of one of the records below.
template <size_t N> ByteWriter Fields(uint8_t (&record)[N]) {
    return ByteWriter(record, N);
}

} // namespace

struct SymbolTable::Member {
    // This is what a reader of the symbol services sees; the fields after it serve lookups by
    // name. The record may point into `name`, so a change of the name must be followed by PutName.
    alignas(4) uint8_t record[symrec::kMemberRecordSize] = {};
    std::string name;
    uint16_t offset = 0;
    uint32_t size = 0;
};

struct SymbolTable::Type {
    alignas(4) uint8_t record[symrec::kTypeRecordSize] = {};
    uint32_t size = 0;
    // Index into types_, or -1 for a type with its own members.
    int base = -1;
    std::vector<std::unique_ptr<Member>> members;
};

struct SymbolTable::Symbol {
    alignas(4) uint8_t record[symrec::kSymbolRecordSize] = {};
    uint32_t address = 0;
    uint32_t size = 0;
    TypeRef type;
};

struct SymbolTable::CodeSymbol {
    // Holds a pointer to the characters of `name`, so the object must not be copied or moved once
    // it is filled in.
    alignas(4) uint8_t record[symrec::kSymbolNameRecordSize] = {};
    std::string name;
    uint32_t size = 0;
};

SymbolTable::SymbolTable() = default;
// Defined here, where the nested structs are complete, as deleting them through unique_ptr
// requires.
SymbolTable::~SymbolTable() = default;

SymbolTable::Type& SymbolTable::TypeAt(TypeRef type) const {
    // A negative index turns into a huge size_t, so it is refused as well.
    if (type.IsNone() || static_cast<size_t>(type.index) >= types_.size()) {
        throw std::invalid_argument("no such type");
    }
    return *types_[static_cast<size_t>(type.index)];
}

TypeRef SymbolTable::AddType(uint8_t kind, uint32_t size) {
    auto type = std::make_unique<Type>();
    Fields(type->record).U8(symrec::kTypeKind, kind);
    type->size = size;
    types_.push_back(std::move(type));
    return TypeRef{static_cast<int>(types_.size()) - 1};
}

TypeRef SymbolTable::AddDerivedType(TypeRef base, uint32_t size) {
    // Looked up first, so a bad base throws before a type is added. The reference outlasts AddType
    // because types_ holds pointers, not the types themselves.
    Type& baseType = TypeAt(base);
    TypeRef derived = AddType(symrec::kKindDerived, size);
    Type& type = TypeAt(derived);
    type.base = base.index;
    Fields(type.record).Pointer(symrec::kTypeBase, baseType.record);
    return derived;
}

void SymbolTable::AddMember(TypeRef type, const std::string& name, uint16_t offset, uint32_t size) {
    Type& owner = TypeAt(type);
    auto member = std::make_unique<Member>();
    member->name = name;
    member->offset = offset;
    member->size = size;
    PutName(*member);
    Fields(member->record).U16(symrec::kMemberOffset, offset);
    // Links the record to the end of the chain: from the type for the first member, from the last
    // member otherwise. The new record's own next pointer is zero and ends the list, which also
    // undoes an earlier LoopMemberList.
    if (owner.members.empty()) {
        Fields(owner.record).Pointer(symrec::kTypeMembers, member->record);
    } else {
        Fields(owner.members.back()->record).Pointer(symrec::kMemberNext, member->record);
    }
    owner.members.push_back(std::move(member));
}

SymbolTable::Member* SymbolTable::MemberNamed(TypeRef type, const std::string& name) const {
    // Looks at the type's own members only, without following a base; of two equal names the first
    // added wins.
    for (auto& member : TypeAt(type).members) {
        if (member->name == name) {
            return member.get();
        }
    }
    return nullptr;
}

void SymbolTable::PutName(Member& member) const {
    PutTextField(member.record + symrec::kMemberName, symrec::kMemberNameRoom, textForm_, member.name,
                 member.name.c_str());
}

bool SymbolTable::RenameMember(TypeRef type, const std::string& name, const std::string& newName) {
    Member* member = MemberNamed(type, name);
    if (member == nullptr) {
        return false;
    }
    member->name = newName;
    // Assigning the name may have moved its characters, so the record has to be written again.
    PutName(*member);
    return true;
}

void SymbolTable::SetTextForm(TextForm form) {
    textForm_ = form;
    // Members added later follow textForm_ through PutName; those already present are rewritten
    // here, which also replaces bytes set by SetMemberNameBytes.
    for (auto& type : types_) {
        for (auto& member : type->members) {
            PutName(*member);
        }
    }
}

bool SymbolTable::SetMemberNameBytes(TypeRef type, const std::string& name,
                                     const std::vector<uint8_t>& bytes) {
    Member* member = MemberNamed(type, name);
    if (member == nullptr) {
        return false;
    }
    // Only the record changes: the member is still found under its old name by lookups in this
    // table.
    PutFieldBytes(member->record + symrec::kMemberName, symrec::kMemberNameRoom, bytes.data(), bytes.size());
    return true;
}

bool SymbolTable::LoopMemberList(TypeRef type) {
    Type& owner = TypeAt(type);
    if (owner.members.empty()) {
        return false;
    }
    // A single member ends up pointing at itself. The vector is unchanged, so FindMember still
    // comes to an end.
    Fields(owner.members.back()->record).Pointer(symrec::kMemberNext, owner.members.front()->record);
    return true;
}

void SymbolTable::SetKind(TypeRef type, uint8_t kind) {
    // FindMember goes by `base`, not by this kind, so its results stay the same.
    Fields(TypeAt(type).record).U8(symrec::kTypeKind, kind);
}

void SymbolTable::SetBase(TypeRef type, TypeRef base) {
    Type& derived = TypeAt(type);
    derived.base = base.index;
    Fields(derived.record).Pointer(symrec::kTypeBase, TypeAt(base).record);
}

void SymbolTable::AddSymbol(const std::string& name, uint32_t address, uint32_t size, TypeRef type) {
    auto symbol = std::make_unique<Symbol>();
    symbol->address = address;
    symbol->size = size;
    symbol->type = type;
    Fields(symbol->record).U32(symrec::kSymbolAddress, address);
    Fields(symbol->record).Pointer(symrec::kSymbolType, type.IsNone() ? nullptr : TypeAt(type).record);
    // A symbol of the same name is replaced and its record freed, so a pointer Find gave out for
    // it is no longer valid. The same holds after RemoveSymbol.
    symbols_[name] = std::move(symbol);
}

void SymbolTable::RemoveSymbol(const std::string& name) {
    symbols_.erase(name);
}

const void* SymbolTable::Find(const std::string& name) const {
    auto symbol = symbols_.find(name);
    return symbol == symbols_.end() ? nullptr : symbol->second->record;
}

bool SymbolTable::AddressOf(const std::string& name, uint32_t& address) const {
    auto symbol = symbols_.find(name);
    if (symbol == symbols_.end()) {
        return false;
    }
    address = symbol->second->address;
    return true;
}

bool SymbolTable::SizeOf(const std::string& name, uint32_t& size) const {
    auto symbol = symbols_.find(name);
    if (symbol == symbols_.end()) {
        return false;
    }
    size = symbol->second->size;
    return true;
}

bool SymbolTable::SizeOfMember(const std::string& name, const std::string& member, uint32_t& size) const {
    MemberPlace place;
    if (!FindMember(name, member, place)) {
        return false;
    }
    size = place.size;
    return true;
}

bool SymbolTable::FindMember(const std::string& name, const std::string& member, MemberPlace& place) const {
    auto symbol = symbols_.find(name);
    if (symbol == symbols_.end() || symbol->second->type.IsNone()) {
        return false;
    }
    // A chain of derived records that loops (SetBase) has no structure at its end.
    const Type* type = &TypeAt(symbol->second->type);
    // With three types a chain without a loop takes at most two steps, so a third step already
    // proves a loop.
    for (size_t steps = 0; type->base >= 0; ++steps) {
        if (steps == types_.size()) {
            return false;
        }
        type = types_[static_cast<size_t>(type->base)].get();
    }
    for (const auto& candidate : type->members) {
        if (candidate->name == member) {
            place.offset = candidate->offset;
            place.size = candidate->size;
            return true;
        }
    }
    return false;
}

bool SymbolTable::DataSymbolAt(uint32_t address, std::string& name, uint32_t& start) const {
    const Symbol* best = nullptr;
    for (const auto& entry : symbols_) {
        const Symbol& symbol = *entry.second;
        // The end is computed in 64 bits: a symbol at 0xFFFFFFF0 of 0x10 bytes ends at
        // 0x100000000, which would wrap to 0 in 32. Symbols of size 0 hold no address.
        bool holds = symbol.size != 0 && address >= symbol.address &&
                     uint64_t{address} < uint64_t{symbol.address} + symbol.size;
        // Where symbols overlap, the smallest one is the most exact answer; among equal sizes the
        // first met stays.
        if (holds && (best == nullptr || symbol.size < best->size)) {
            best = &symbol;
            name = entry.first;
        }
    }
    if (best == nullptr) {
        return false;
    }
    start = best->address;
    return true;
}

void SymbolTable::AddCodeSymbol(const std::string& name, uint32_t address, uint32_t size) {
    auto symbol = std::make_unique<CodeSymbol>();
    symbol->name = name;
    symbol->size = size;
    Fields(symbol->record).Pointer(symrec::kSymbolNameText, symbol->name.c_str());
    // One name per address: a second symbol at the same address replaces the first.
    codeSymbols_[address] = std::move(symbol);
}

bool SymbolTable::CodeAddressOf(const std::string& name, uint32_t& address) const {
    // The map is keyed by address, so a name takes a walk through it; of equal names the lowest
    // address is returned.
    for (const auto& symbol : codeSymbols_) {
        if (symbol.second->name == name) {
            address = symbol.first;
            return true;
        }
    }
    return false;
}

bool SymbolTable::PointCodeSymbolNameAt(uint32_t address, const void* text) {
    auto symbol = codeSymbols_.find(address);
    if (symbol == codeSymbols_.end()) {
        return false;
    }
    // The text stays the caller's and must remain in place as long as the record is read.
    // CodeAddressOf still knows the symbol by its own name.
    Fields(symbol->second->record).Pointer(symrec::kSymbolNameText, text);
    return true;
}

const void* SymbolTable::NameAt(uint32_t address) const {
    // Finds the first symbol beyond the address, so the one before it is the only candidate; if
    // there is none, the address lies below every symbol or the table is empty.
    auto next = codeSymbols_.upper_bound(address);
    if (next == codeSymbols_.begin()) {
        return nullptr;
    }
    auto symbol = std::prev(next);
    // A symbol without a size counts as one byte and is found only at its exact address. One at
    // 0x100 of size 0x20 holds 0x11F but not 0x120.
    uint64_t extent = symbol->second->size == 0 ? 1 : symbol->second->size;
    if (uint64_t{address} >= uint64_t{symbol->first} + extent) {
        return nullptr;
    }
    return symbol->second->record;
}
