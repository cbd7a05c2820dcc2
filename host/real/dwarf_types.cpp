#include "dwarf_types.h"

#include <dwarf.h>

namespace {

constexpr uint8_t kKindScalar = symrec::kKindScalar;
constexpr uint64_t kMaxMemberOffset = 0xFFFF; // member records hold 16-bit offsets
constexpr unsigned kBitsPerByte = 8;

uint32_t ByteSize(Dwarf_Die* die) {
    Dwarf_Word size = 0;
    return dwarf_aggregate_size(die, &size) == 0 ? static_cast<uint32_t>(size) : 0;
}

bool TypeOf(Dwarf_Die* die, Dwarf_Die& type) {
    Dwarf_Attribute attribute;
    return dwarf_attr_integrate(die, DW_AT_type, &attribute) != nullptr &&
           dwarf_formref_die(&attribute, &type) != nullptr;
}

const char* NameOf(Dwarf_Die* die) {
    Dwarf_Attribute attribute;
    if (dwarf_attr_integrate(die, DW_AT_name, &attribute) == nullptr) {
        return nullptr;
    }
    return dwarf_formstring(&attribute);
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

} // namespace

void DwarfTypes::Scan() {
    Dwarf_Off offset = 0;
    Dwarf_Off next = 0;
    size_t headerSize = 0;
    while (dwarf_nextcu(dwarf_, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die unit;
        Dwarf_Die child;
        if (dwarf_offdie(dwarf_, offset + headerSize, &unit) != nullptr && dwarf_child(&unit, &child) == 0) {
            do {
                if (dwarf_tag(&child) != DW_TAG_variable) {
                    continue;
                }
                const char* name = NameOf(&child);
                Dwarf_Die type;
                if (name != nullptr && TypeOf(&child, type)) {
                    variables_.emplace(name, dwarf_dieoffset(&type));
                }
            } while (dwarf_siblingof(&child, &child) == 0);
        }
        offset = next;
    }
}

bool DwarfTypes::VariableType(const std::string& name, TypeRef& type, uint32_t& size) {
    auto variable = variables_.find(name);
    Dwarf_Die die;
    if (variable == variables_.end() || dwarf_offdie(dwarf_, variable->second, &die) == nullptr) {
        return false;
    }
    type = Convert(&die);
    size = ByteSize(&die);
    return true;
}

TypeRef DwarfTypes::Convert(Dwarf_Die* die) {
    Dwarf_Off key = dwarf_dieoffset(die);
    auto known = converted_.find(key);
    if (known != converted_.end()) {
        return known->second;
    }
    int tag = dwarf_tag(die);
    TypeRef result;
    if (tag == DW_TAG_structure_type || tag == DW_TAG_class_type) {
        result = ConvertAggregate(die, symrec::kKindStructure);
    } else if (tag == DW_TAG_union_type) {
        result = ConvertAggregate(die, symrec::kKindUnion);
    } else if (IsDerived(tag)) {
        Dwarf_Die base;
        if (!TypeOf(die, base) || converting_.count(key) != 0) {
            result = symbols_.AddType(kKindScalar, ByteSize(die)); // e.g. const void
        } else {
            converting_.insert(key);
            TypeRef target = Convert(&base);
            converting_.erase(key);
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
    converted_[dwarf_dieoffset(die)] = type;
    AddMembers(type, die, 0);
    return type;
}

// Members in declaration order; the members of an unnamed structure or union
// member count as members of the enclosing one, at their offsets within it.
void DwarfTypes::AddMembers(TypeRef owner, Dwarf_Die* aggregate, uint64_t baseOffset) {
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
        const char* name = dwarf_diename(&member);
        if (name == nullptr) {
            int typeTag = typed ? dwarf_tag(&type) : 0;
            if (typeTag == DW_TAG_structure_type || typeTag == DW_TAG_union_type) {
                AddMembers(owner, &type, offset);
            }
            continue;
        }
        if (offset > kMaxMemberOffset) {
            continue; // not expressible in a member record: better not found than wrong
        }
        symbols_.AddMember(owner, name, static_cast<uint16_t>(offset), typed ? ByteSize(&type) : 0);
    } while (dwarf_siblingof(&member, &member) == 0);
}
