// The simulated target's debug information: data symbols (name -> address,
// size and type), type records with member lists, and code symbols for lookup
// by address. Every record lives in host memory at the offsets of
// symbol_records.h, so the plug-in reads exactly what a host would hand it.
// A record keeps its address until its symbol is replaced or removed (types
// and members: for the table's lifetime).
#pragma once

#include "host_records.h"
#include "symbol_records.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A type of the table; a default TypeRef is "no type" (null type pointer).
struct TypeRef {
    int index = -1;
    bool IsNone() const { return index < 0; }
};

// Where a member lies in its structure, and how many bytes it takes.
struct MemberPlace {
    uint32_t offset = 0;
    uint32_t size = 0;
};

class SymbolTable {
public:
    SymbolTable();
    ~SymbolTable();
    SymbolTable(const SymbolTable&) = delete;
    SymbolTable& operator=(const SymbolTable&) = delete;

    // A type record of `kind` whose sizeof is `size`.
    TypeRef AddType(uint8_t kind, uint32_t size);
    // A kind-12 record (array or typedef) over `base`.
    TypeRef AddDerivedType(TypeRef base, uint32_t size);
    // Appends a member to the type's list (the list keeps declaration order).
    void AddMember(TypeRef type, const std::string& name, uint16_t offset, uint32_t size);
    // Gives a member another name (e.g. another letter case); false when absent.
    bool RenameMember(TypeRef type, const std::string& name, const std::string& newName);
    // Points the last member's `next` back at the first, so that the list
    // never ends (a corrupt debug-information record); false without members.
    bool LoopMemberList(TypeRef type);
    // Changes a type's kind byte in place.
    void SetKind(TypeRef type, uint8_t kind);
    // Points a type's base at another type (or at itself: a loop).
    void SetBase(TypeRef type, TypeRef base);
    // Lays every member's name out in `form` from now on (default: a pointer;
    // inline names longer than the room are cut).
    void SetTextForm(TextForm form);
    // Puts raw bytes (at most the room) into a member's name field, as a
    // broken host might; false when absent.
    bool SetMemberNameBytes(TypeRef type, const std::string& name, const std::vector<uint8_t>& bytes);

    // Adds or replaces a data symbol. `size` answers "sizeof (name)".
    void AddSymbol(const std::string& name, uint32_t address, uint32_t size, TypeRef type = TypeRef{});
    void RemoveSymbol(const std::string& name);
    // The SymbolRecord, or null; names match exactly.
    const void* Find(const std::string& name) const;
    // The symbol's address; false when there is no such symbol.
    bool AddressOf(const std::string& name, uint32_t& address) const;

    // "sizeof (name)": the symbol's size.
    bool SizeOf(const std::string& name, uint32_t& size) const;
    // "sizeof (name.member)": the member's size, looking through kind-12 records.
    bool SizeOfMember(const std::string& name, const std::string& member, uint32_t& size) const;
    // The member's offset and size in the structure of the symbol's type, the same way.
    bool FindMember(const std::string& name, const std::string& member, MemberPlace& place) const;
    // The data symbol of a size whose bytes hold `address` (the smallest
    // when several do): its name and address; false when none does.
    bool DataSymbolAt(uint32_t address, std::string& name, uint32_t& start) const;

    // A code symbol covering [address, address + max(size, 1)).
    void AddCodeSymbol(const std::string& name, uint32_t address, uint32_t size = 0);
    // The SymbolName record of the code symbol covering `address`, or null.
    const void* NameAt(uint32_t address) const;
    // Where the code symbol `name` begins; false when there is none.
    bool CodeAddressOf(const std::string& name, uint32_t& address) const;
    // Points the name of the code symbol at `address` at other memory, as a
    // broken host might; false when there is no such symbol.
    bool PointCodeSymbolNameAt(uint32_t address, const void* text);

private:
    struct Type;
    struct Symbol;
    struct CodeSymbol;
    struct Member;

    // The type's entry; throws std::invalid_argument for a TypeRef of no type.
    Type& TypeAt(TypeRef type) const;
    Member* MemberNamed(TypeRef type, const std::string& name) const;
    void PutName(Member& member) const;

    TextForm textForm_ = TextForm::kPointer;
    std::vector<std::unique_ptr<Type>> types_;
    std::map<std::string, std::unique_ptr<Symbol>> symbols_;
    std::map<uint32_t, std::unique_ptr<CodeSymbol>> codeSymbols_; // by start address
};
