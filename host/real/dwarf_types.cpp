#include "real/dwarf_types.h"

#include <dwarf.h>
#include <gelf.h>

#include <cstring>

namespace {

constexpr uint8_t kKindScalar = symrec::kKindScalar;
constexpr uint64_t kMaxMemberOffset = 0xFFFF; // member records hold 16-bit offsets
constexpr unsigned kBitsPerByte = 8;
// Chains of typedefs, qualifiers and arrays longer than this are not types
// a compiler writes; nor are unnamed members nested deeper.
constexpr unsigned kMaxTypeDepth = 32;
constexpr unsigned kMaxUnnamedDepth = 8;
// Steps from a definition to the declarations it completes.
constexpr unsigned kMaxIntegrationSteps = 8;

// Sections a DIE's name may lie in: inline strings and the string tables.
constexpr const char* kStringSections[] = {".debug_info", ".debug_types", ".debug_str", ".debug_line_str"};
constexpr char kCompressedPrefix[] = ".zdebug_";
constexpr char kPlainPrefix[] = ".debug_";

uint32_t ByteSize(Dwarf_Die* die) {
    Dwarf_Word size = 0;
    return dwarf_aggregate_size(die, &size) == 0 ? static_cast<uint32_t>(size) : 0;
}

// A reference to a DIE of this file: a unit-relative or section offset, or a
// type signature. Forms that refer to a supplementary file are not followed.
bool LocalReference(unsigned form) {
    switch (form) {
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref8:
    case DW_FORM_ref_udata:
    case DW_FORM_ref_addr:
    case DW_FORM_ref_sig8:
        return true;
    default:
        return false;
    }
}

// A string of this file: inline or in a string table (not a supplementary file's).
bool LocalString(unsigned form) {
    switch (form) {
    case DW_FORM_string:
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
    case DW_FORM_GNU_str_index:
        return true;
    default:
        return false;
    }
}

// The byte offset of a member in its structure (0 in a union or without a location).
bool MemberOffset(Dwarf_Die* member, uint64_t& offset) {
    offset = 0;
    Dwarf_Attribute attribute;
    if (dwarf_attr(member, DW_AT_data_member_location, &attribute) != nullptr) {
        Dwarf_Word value = 0;
        if (dwarf_formudata(&attribute, &value) == 0) {
            offset = value;
            return true;
        }
        Dwarf_Op* ops = nullptr;
        size_t count = 0;
        if (dwarf_getlocation(&attribute, &ops, &count) == 0 && count == 1 &&
            ops[0].atom == DW_OP_plus_uconst) {
            offset = ops[0].number;
            return true;
        }
        return false;
    }
    if (dwarf_attr(member, DW_AT_data_bit_offset, &attribute) != nullptr) {
        Dwarf_Word bits = 0;
        if (dwarf_formudata(&attribute, &bits) != 0) {
            return false;
        }
        offset = bits / kBitsPerByte;
    }
    return true;
}

bool IsDerived(int tag) {
    switch (tag) {
    case DW_TAG_typedef:
    case DW_TAG_const_type:
    case DW_TAG_volatile_type:
    case DW_TAG_restrict_type:
    case DW_TAG_atomic_type:
    case DW_TAG_array_type:
        return true;
    default:
        return false;
    }
}

bool IsStringSection(const char* name) {
    std::string plain = name;
    if (plain.compare(0, std::strlen(kCompressedPrefix), kCompressedPrefix) == 0) {
        plain = kPlainPrefix + plain.substr(std::strlen(kCompressedPrefix));
    }
    for (const char* wanted : kStringSections) {
        if (plain == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace

DwarfTypes::DwarfTypes(Dwarf* dwarf, SymbolTable& symbols) : dwarf_(dwarf), symbols_(symbols) {
    // The data of these sections is what libdw hands strings out of (it
    // decompressed compressed ones in place when it opened them).
    Elf* elf = dwarf_getelf(dwarf);
    size_t names = 0;
    if (elf == nullptr || elf_getshdrstrndx(elf, &names) != 0) {
        return;
    }
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        const char* name = nullptr;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type == SHT_NOBITS ||
            (name = elf_strptr(elf, names, header.sh_name)) == nullptr || !IsStringSection(name)) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data != nullptr && data->d_buf != nullptr && data->d_size != 0) {
            const char* begin = static_cast<const char*>(data->d_buf);
            stringSections_.emplace_back(begin, begin + data->d_size);
        }
    }
}

const char* DwarfTypes::NameOf(Dwarf_Die* die) {
    Dwarf_Attribute attribute;
    if (!Integrated(die, DW_AT_name, attribute) || !LocalString(dwarf_whatform(&attribute))) {
        return nullptr;
    }
    const char* name = dwarf_formstring(&attribute);
    if (name == nullptr) {
        return nullptr;
    }
    for (const auto& section : stringSections_) {
        if (name >= section.first && name < section.second) {
            size_t room = static_cast<size_t>(section.second - name);
            return std::memchr(name, '\0', room) != nullptr ? name : nullptr;
        }
    }
    return nullptr; // not in a section whose end is known
}

bool DwarfTypes::Referenced(Dwarf_Attribute* attribute, Dwarf_Die& target) {
    unsigned form = dwarf_whatform(attribute);
    if (!LocalReference(form)) {
        return false;
    }
    if (form == DW_FORM_ref_sig8) {
        typeUnits_ = true;
    }
    return dwarf_formref_die(attribute, &target) != nullptr;
}

bool DwarfTypes::Integrated(Dwarf_Die* die, unsigned name, Dwarf_Attribute& attribute) {
    Dwarf_Die current = *die;
    for (unsigned step = 0; step < kMaxIntegrationSteps; ++step) {
        if (dwarf_attr(&current, name, &attribute) != nullptr) {
            return true;
        }
        Dwarf_Attribute link;
        if (dwarf_attr(&current, DW_AT_abstract_origin, &link) == nullptr &&
            dwarf_attr(&current, DW_AT_specification, &link) == nullptr) {
            return false;
        }
        Dwarf_Die next;
        if (!Referenced(&link, next)) {
            return false;
        }
        current = next;
    }
    return false;
}

bool DwarfTypes::TypeOf(Dwarf_Die* die, Dwarf_Die& type) {
    Dwarf_Attribute attribute;
    return Integrated(die, DW_AT_type, attribute) && Referenced(&attribute, type);
}

void DwarfTypes::Scan() {
    Dwarf_CU* unit = nullptr;
    Dwarf_CU* next = nullptr;
    Dwarf_Half version = 0;
    uint8_t unitType = 0;
    Dwarf_Die unitDie;
    // No split unit is asked for: its DIEs would be read from another file.
    while (dwarf_get_units(dwarf_, unit, &next, &version, &unitType, &unitDie, nullptr) == 0) {
        unit = next;
        if (unitType == DW_UT_skeleton) {
            splitUnits_ = true;
            continue;
        }
        if (unitType == DW_UT_type || unitType == DW_UT_split_type) {
            typeUnits_ = true;
            continue;
        }
        Dwarf_Die child;
        if (dwarf_child(&unitDie, &child) != 0) {
            continue;
        }
        do {
            if (dwarf_tag(&child) != DW_TAG_variable) {
                continue;
            }
            const char* name = NameOf(&child);
            if (name == nullptr) {
                continue;
            }
            Dwarf_Die type;
            if (TypeOf(&child, type)) {
                variables_.emplace(name, dwarf_dieoffset(&child));
                untyped_.erase(name);
            } else if (variables_.count(name) == 0) {
                untyped_.insert(name);
            }
        } while (dwarf_siblingof(&child, &child) == 0);
    }
}

void DwarfTypes::Describe(ProgramFacts& facts) const {
    for (const auto& variable : variables_) {
        facts.dwarfVariables.insert(variable.first);
    }
    facts.dwarfVariables.insert(untyped_.begin(), untyped_.end());
    facts.untypedVariables = untyped_;
    facts.splitDwarf = splitUnits_;
    facts.typeUnits = typeUnits_;
}

bool DwarfTypes::VariableType(const std::string& name, TypeRef& type, uint32_t& size) {
    auto variable = variables_.find(name);
    Dwarf_Die die;
    Dwarf_Die typeDie;
    if (variable == variables_.end() || dwarf_offdie(dwarf_, variable->second, &die) == nullptr ||
        !TypeOf(&die, typeDie)) {
        return false;
    }
    type = Convert(&typeDie, 0);
    size = ByteSize(&typeDie);
    return true;
}

TypeRef DwarfTypes::Convert(Dwarf_Die* die, unsigned depth) {
    DieKey key = KeyOf(die);
    auto known = converted_.find(key);
    if (known != converted_.end()) {
        return known->second;
    }
    // A declaration that stands for a type unit's type (-fdebug-types-section)
    // is that type.
    Dwarf_Attribute signature;
    Dwarf_Die definition;
    if (depth < kMaxTypeDepth && dwarf_attr(die, DW_AT_signature, &signature) != nullptr &&
        Referenced(&signature, definition)) {
        TypeRef result = Convert(&definition, depth + 1);
        converted_[key] = result;
        return result;
    }
    int tag = dwarf_tag(die);
    TypeRef result;
    if (tag == DW_TAG_structure_type || tag == DW_TAG_class_type) {
        result = ConvertAggregate(die, symrec::kKindStructure);
    } else if (tag == DW_TAG_union_type) {
        result = ConvertAggregate(die, symrec::kKindUnion);
    } else if (IsDerived(tag)) {
        Dwarf_Die base;
        // A chain that loops back on itself or runs too deep ends in a record
        // without members, as "const void" does.
        if (depth >= kMaxTypeDepth || !TypeOf(die, base)) {
            result = symbols_.AddType(kKindScalar, ByteSize(die));
        } else {
            TypeRef target = Convert(&base, depth + 1);
            result = symbols_.AddDerivedType(target, ByteSize(die));
        }
    } else {
        result = symbols_.AddType(kKindScalar, ByteSize(die));
    }
    converted_[key] = result;
    return result;
}

TypeRef DwarfTypes::ConvertAggregate(Dwarf_Die* die, uint8_t kind) {
    TypeRef type = symbols_.AddType(kind, ByteSize(die));
    converted_[KeyOf(die)] = type;
    AddMembers(type, die, 0, 0);
    return type;
}

// Members in declaration order; the members of an unnamed structure or union
// member count as members of the enclosing one, at their offsets within it.
void DwarfTypes::AddMembers(TypeRef owner, Dwarf_Die* aggregate, uint64_t baseOffset, unsigned depth) {
    Dwarf_Die member;
    if (dwarf_child(aggregate, &member) != 0) {
        return;
    }
    do {
        if (dwarf_tag(&member) != DW_TAG_member) {
            continue;
        }
        uint64_t offset = 0;
        Dwarf_Die type;
        bool typed = TypeOf(&member, type);
        if (!MemberOffset(&member, offset)) {
            continue;
        }
        offset += baseOffset;
        const char* name = NameOf(&member);
        if (name == nullptr) {
            int typeTag = typed ? dwarf_tag(&type) : 0;
            bool aggregateType = typeTag == DW_TAG_structure_type || typeTag == DW_TAG_union_type;
            if (aggregateType && depth < kMaxUnnamedDepth) {
                AddMembers(owner, &type, offset, depth + 1);
            }
            continue;
        }
        if (offset > kMaxMemberOffset) {
            continue; // not expressible in a member record: better not found than wrong
        }
        symbols_.AddMember(owner, name, static_cast<uint16_t>(offset), typed ? ByteSize(&type) : 0);
    } while (dwarf_siblingof(&member, &member) == 0);
}
