// The DWARF types of a program's global variables, turned into the host's
// type records in a symbol table. What the DWARF holds is outside input:
// every name is read no further than the section that holds it, chains of
// types and nested unnamed members are followed to a fixed depth, and no
// reference leads to another file (supplementary or split DWARF files).
#pragma once

#include "target/symbol_table.h"
#include "target/target_source.h"

#include <elfutils/libdw.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DwarfTypes {
public:
    DwarfTypes(Dwarf* dwarf, SymbolTable& symbols);

    // Reads every compilation unit's top-level variables.
    void Scan();
    // The type and byte size of the variable `name`; false when DWARF has
    // no typed variable of that name.
    bool VariableType(const std::string& name, TypeRef& type, uint32_t& size);
    // What the scan saw: the variables, those without a type, split units
    // and type units.
    void Describe(ProgramFacts& facts) const;

private:
    TypeRef Convert(Dwarf_Die* die, unsigned depth);
    TypeRef ConvertAggregate(Dwarf_Die* die, uint8_t kind);
    void AddMembers(TypeRef owner, Dwarf_Die* aggregate, uint64_t baseOffset, unsigned depth);
    // The name of a DIE, when it ends inside the section that holds it.
    const char* NameOf(Dwarf_Die* die);
    // The DIE that the attribute refers to, when it lies in this file.
    bool Referenced(Dwarf_Attribute* attribute, Dwarf_Die& target);
    // The attribute of the DIE or of the declarations it completes.
    bool Integrated(Dwarf_Die* die, unsigned name, Dwarf_Attribute& attribute);
    bool TypeOf(Dwarf_Die* die, Dwarf_Die& type);

    Dwarf* dwarf_;
    SymbolTable& symbols_;
    std::vector<std::pair<const char*, const char*>> stringSections_; // [begin, end) of each
    std::map<std::string, Dwarf_Off> variables_; // name -> its DIE's offset in .debug_info
    std::set<std::string> untyped_;
    // A DIE by where its bytes lie: offsets repeat between .debug_info and
    // .debug_types, addresses do not.
    using DieKey = const void*;
    static DieKey KeyOf(const Dwarf_Die* die) { return die->addr; }
    std::map<DieKey, TypeRef> converted_;
    bool splitUnits_ = false;
    bool typeUnits_ = false;
};
