// The DWARF types of a program's global variables, turned into the host's
// type records in a symbol table.
#pragma once

#include "target/symbol_table.h"

#include <elfutils/libdw.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

class DwarfTypes {
public:
    DwarfTypes(Dwarf* dwarf, SymbolTable& symbols) : dwarf_(dwarf), symbols_(symbols) {}

    // Reads every compilation unit's top-level variables.
    void Scan();
    // The type and byte size of the variable `name`; false when DWARF has
    // no typed variable of that name.
    bool VariableType(const std::string& name, TypeRef& type, uint32_t& size);

private:
    TypeRef Convert(Dwarf_Die* die);
    TypeRef ConvertAggregate(Dwarf_Die* die, uint8_t kind);
    void AddMembers(TypeRef owner, Dwarf_Die* aggregate, uint64_t baseOffset);

    Dwarf* dwarf_;
    SymbolTable& symbols_;
    std::map<std::string, Dwarf_Off> variables_; // name -> type DIE offset
    std::map<Dwarf_Off, TypeRef> converted_;
    std::set<Dwarf_Off> converting_; // guards against a cycle of derived types
};
