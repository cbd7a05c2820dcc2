/*
 * Loads an ELF program from an open descriptor into a ProgramTarget: memory contents, build
 * attributes, DWARF types, then symbols. The order matters: headers and sections are checked
 * against the file's size before section contents are read, and the DWARF scan comes before the
 * symbol table, whose data symbols ask it for their types. The helpers that fill `error` write
 * phrases without a subject, such as "is truncated: ...", and LoadElfDescriptor puts the quoted
 * file name before them. A failure late in the load leaves what was already mapped or recorded in
 * the target.
 */
#include "real/elf_program.h"

#include "input/input_file.h"
#include "real/dwarf_types.h"
#include "real/mapped_input_guard.h"

#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Bit 0 of an ARM function symbol's value marks Thumb code and is no part of the address:
// 0x08000101 stands for code at 0x08000100.
constexpr uint32_t kThumbBit = 1;
// One past the last 32-bit address. It needs 64 bits, so that a section of 0x1000 bytes at
// 0xFFFFF000, which ends exactly here, still passes.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr char kBuildAttributes[] = ".ARM.attributes";
constexpr size_t kMaxBuildAttributeBytes = 4096; // a compiler writes a few dozen

// Pads to eight digits but cuts nothing: a 64-bit value may print 16 digits, which the buffer
// holds along with "0x" and the terminator.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// Closes what elfutils opened, in reverse order.
class ElfFile {
public:
    // The guard goes first, because elf_end may unmap the bytes it covers, and the Dwarf handle
    // goes before the Elf it was opened on. Null members are skipped, so an early return during
    // the load releases just what had been opened by then.
    ~ElfFile() {
        if (mapped != nullptr) {
            UnguardMappedInput(mapped);
        }
        if (dwarf != nullptr) {
            dwarf_end(dwarf);
        }
        if (elf != nullptr) {
            elf_end(elf);
        }
    }
    Elf* elf = nullptr;
    Dwarf* dwarf = nullptr;
    const char* mapped = nullptr; // the file's bytes as elfutils mapped them, guarded while read
};

// Without a readable name the result is "#" and the header's offset into the name table, which is
// not the section's index.
std::string SectionName(Elf* elf, const GElf_Shdr& header) {
    size_t names = 0;
    const char* name = elf_getshdrstrndx(elf, &names) == 0 ? elf_strptr(elf, names, header.sh_name) : nullptr;
    return name != nullptr && *name != '\0' ? name : "#" + std::to_string(header.sh_name);
}

// The headers and every section with contents lie inside the file's `size`
// bytes. The reasons of these checks read after the file's name.
bool CheckComplete(Elf* elf, uint64_t size, std::string& error) {
    GElf_Ehdr header;
    if (gelf_getehdr(elf, &header) == nullptr) {
        error = "is truncated: its ELF header is incomplete";
        return false;
    }
    // The caller has already turned away 64-bit files, so these fields are widened from 32 bits or
    // fewer and the 64-bit sums cannot wrap.
    uint64_t programHeaders = header.e_phoff + uint64_t{header.e_phnum} * header.e_phentsize;
    size_t sections = 0;
    // The section count comes from elf_getshdrnum because ELF keeps very large counts outside
    // e_shnum. It must run before the last operand, which uses `sections`; the order of || ensures
    // that.
    if (programHeaders > size || elf_getshdrnum(elf, &sections) != 0 ||
        header.e_shoff + uint64_t{sections} * header.e_shentsize > size) {
        error = "is truncated: its headers reach past the end of the file";
        return false;
    }
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr shdr;
        if (gelf_getshdr(section, &shdr) == nullptr) {
            error = "has a section header that cannot be read";
            return false;
        }
        // A SHT_NOBITS section, such as .bss, has a size but no bytes in the file, so its end may
        // lie past the file's without anything being cut off.
        if (shdr.sh_type != SHT_NOBITS && shdr.sh_offset + shdr.sh_size > size) {
            error = "is truncated: section " + SectionName(elf, shdr) + " ends past the end of the file";
            return false;
        }
    }
    return true;
}

// What LoadSections needs of one section once the checks are done. The address and size are
// narrowed to 32 bits only after PlanSections has checked their range, and `section` belongs to
// the Elf handle, so a plan must not outlive it.
struct PlannedSection {
    std::string name;
    uint32_t address = 0;
    uint32_t size = 0;
    Elf_Scn* section = nullptr;
    bool zeros = false;    // zero-initialised: no contents in the file
    bool writable = false; // the program may change it
};

// The loadable sections, checked against the address space, each other and
// the limit before any memory is taken for them.
bool PlanSections(Elf* elf, std::vector<PlannedSection>& planned, std::string& error) {
    uint64_t total = 0;
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr) {
            error = "has a section header that cannot be read";
            return false;
        }
        bool threadLocalZeros = (header.sh_flags & SHF_TLS) != 0 && header.sh_type == SHT_NOBITS;
        // Sections without SHF_ALLOC, such as symbol tables and debug data, are not part of the
        // running program's memory.
        if ((header.sh_flags & SHF_ALLOC) == 0 || header.sh_size == 0 || threadLocalZeros) {
            continue; // thread-local zeros take no room of their own in the address space
        }
        std::string name = SectionName(elf, header);
        total += header.sh_size;
        // The running total is tested at each section, so the first one to pass the limit is the
        // one named in the message. A total of exactly kMaxLoadableBytes is accepted.
        if (header.sh_size > kMaxLoadableBytes || total > kMaxLoadableBytes) {
            error = "has section " + name + " of " + Hex(header.sh_size) +
                    " bytes, which takes its loadable sections past " +
                    std::to_string(kMaxLoadableBytes / kMiB) +
                    " MiB: more than any program of this target holds";
            return false;
        }
        if (header.sh_addr + header.sh_size > kAddressSpace) {
            error = "has section " + name + " at " + Hex(header.sh_addr) +
                    " reaching past the 32-bit address space";
            return false;
        }
        planned.push_back({name, static_cast<uint32_t>(header.sh_addr), static_cast<uint32_t>(header.sh_size),
                           section, header.sh_type == SHT_NOBITS, (header.sh_flags & SHF_WRITE) != 0});
    }
    // Pointers are sorted instead of the plan, which keeps its file order. They are taken after
    // the last push_back, since a growing vector would move the elements they point to.
    std::vector<const PlannedSection*> sorted;
    for (const PlannedSection& p : planned) {
        sorted.push_back(&p);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const PlannedSection* a, const PlannedSection* b) { return a->address < b->address; });
    // After sorting by address, checking neighbours is enough: if any two sections overlap, some
    // adjacent pair does too. With 0x100 bytes at 0x20000000, a next section at 0x20000100 only
    // touches and passes, while one at 0x200000F0 fails. The sum is 64-bit because an end at 4 GiB
    // would wrap to 0 and hide an overlap.
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (uint64_t{sorted[i - 1]->address} + sorted[i - 1]->size > sorted[i]->address) {
            error = "has loadable sections " + sorted[i - 1]->name + " and " + sorted[i]->name +
                    " that overlap at " + Hex(sorted[i]->address);
            return false;
        }
    }
    return true;
}

// The whole plan is checked before the first Map, so a bad header leaves the memory untouched.
// Contents that cannot be read are found later, when earlier sections are already mapped.
bool LoadSections(Elf* elf, TargetMemory& memory, ElfProgramInfo& info, std::string& error) {
    std::vector<PlannedSection> planned;
    if (!PlanSections(elf, planned, error)) {
        return false;
    }
    for (const PlannedSection& section : planned) {
        memory.Map(section.address, section.size);
        info.facts.sections.push_back({section.address, section.size, section.writable});
        if (section.zeros) {
            continue; // zero-initialised, as mapped
        }
        // Raw data is the file's bytes without conversion, as the target would see them. The
        // d_size test keeps Write from reading past the buffer.
        Elf_Data* data = elf_rawdata(section.section, nullptr);
        if (data == nullptr || data->d_buf == nullptr || data->d_size < section.size) {
            error = "has section " + section.name + " whose contents cannot be read";
            return false;
        }
        memory.Write(section.address, data->d_buf, section.size);
    }
    return true;
}

// The build attributes, when the file has them and they are of a sensible size.
void LoadBuildAttributes(Elf* elf, ProgramFacts& facts) {
    // Missing attributes are no error: the facts just stay without them. An oversized section is
    // passed over and the search goes on, but the first acceptable one ends it, even when its
    // contents cannot be read.
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || SectionName(elf, header) != kBuildAttributes ||
            header.sh_type == SHT_NOBITS || header.sh_size > kMaxBuildAttributeBytes) {
            continue;
        }
        Elf_Data* data = elf_rawdata(section, nullptr);
        if (data != nullptr && data->d_buf != nullptr && data->d_size == header.sh_size) {
            facts.buildAttributes.assign(static_cast<const char*>(data->d_buf), data->d_size);
        }
        return;
    }
}

// ARM mapping symbols ($a, $t, $d...) mark code and data regions, not objects.
bool IsMappingSymbol(const char* name) {
    // "$t" and "$d.12" match, "$data" does not, as its third character is neither the end nor a
    // dot. Each test runs only if the one before found no terminator, so nothing is read past the
    // end.
    return name[0] == '$' && (name[1] == '\0' || name[2] == '\0' || name[2] == '.');
}

// Uses the first SHT_SYMTAB section and no other; a dynamic symbol table does not count. `types`
// may be null, and then data symbols are added with the size from the symbol table and no type.
bool LoadSymbols(Elf* elf, ProgramTarget& target, DwarfTypes* types) {
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr || header.sh_type != SHT_SYMTAB) {
            continue;
        }
        Elf_Data* data = elf_getdata(section, nullptr);
        if (data == nullptr || header.sh_entsize == 0) {
            return false;
        }
        size_t count = header.sh_size / header.sh_entsize;
        // Local symbols first, so that a global of the same name wins.
        for (int pass = 0; pass < 2; ++pass) {
            bool wantGlobal = pass == 1;
            // Entry 0 of an ELF symbol table is reserved and names nothing.
            for (size_t i = 1; i < count; ++i) {
                GElf_Sym symbol;
                if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) {
                    continue;
                }
                // Weak symbols count as global here, so they are added in the second pass.
                bool global = GELF_ST_BIND(symbol.st_info) != STB_LOCAL;
                // elf_strptr hands out only names that end inside their string table.
                const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
                if (global != wantGlobal || name == nullptr || *name == '\0' || IsMappingSymbol(name) ||
                    symbol.st_shndx == SHN_UNDEF) {
                    continue;
                }
                uint32_t address = static_cast<uint32_t>(symbol.st_value);
                uint32_t size = static_cast<uint32_t>(symbol.st_size);
                switch (GELF_ST_TYPE(symbol.st_info)) {
                case STT_FUNC:
                    target.Symbols().AddCodeSymbol(name, address & ~kThumbBit, size);
                    break;
                case STT_OBJECT:
                // Untyped symbols, such as labels from assembly or a linker script, are taken as
                // data. The DWARF size is preferred, but a size of 0 gives way to the symbol's
                // own: 0 from DWARF and 64 in the table gives 64.
                case STT_NOTYPE: {
                    TypeRef type;
                    uint32_t typeSize = 0;
                    if (types != nullptr && types->VariableType(name, type, typeSize)) {
                        target.Symbols().AddSymbol(name, address, typeSize != 0 ? typeSize : size, type);
                    } else {
                        target.Symbols().AddSymbol(name, address, size);
                    }
                    break;
                }
                default:
                    break;
                }
            }
        }
        return true;
    }
    return false;
}

} // namespace

bool LoadElfDescriptor(int fd, const std::string& name, ProgramTarget& target, ElfProgramInfo& info,
                       std::string& error) {
    // Clears the results of an earlier load. The facts then point into `target`, so they must not
    // be used after it is gone.
    info = ElfProgramInfo{};
    info.facts.file = name;
    info.facts.fileMemory = &target.Memory();
    const std::string quoted = "'" + name + "'";
    uint64_t size = 0;
    if (!CheckInputFile(fd, quoted, size, error)) {
        return false;
    }
    // libelf requires this call before elf_begin.
    if (elf_version(EV_CURRENT) == EV_NONE) {
        error = "the ELF library is unusable";
        return false;
    }
    ElfFile file;
    file.elf = elf_begin(fd, ELF_C_READ_MMAP, nullptr);
    if (file.elf == nullptr || elf_kind(file.elf) != ELF_K_ELF) {
        error = quoted + " is not an ELF file";
        return false;
    }
    // From here on the mapped bytes are registered with the guard, and the destructor of `file`
    // withdraws them on every return. A null mapping is not guarded, and the load goes on.
    size_t mappedSize = 0;
    file.mapped = elf_rawfile(file.elf, &mappedSize);
    if (file.mapped != nullptr) {
        GuardMappedInput(file.mapped, mappedSize, "the program's file " + quoted);
    }
    const char* ident = elf_getident(file.elf, nullptr);
    if (gelf_getclass(file.elf) != ELFCLASS32 || ident == nullptr || ident[EI_DATA] != ELFDATA2LSB) {
        error = quoted + " is not a 32-bit little-endian program";
        return false;
    }
    if (!CheckComplete(file.elf, size, error) || !LoadSections(file.elf, target.Memory(), info, error)) {
        error = quoted + " " + error;
        return false;
    }
    LoadBuildAttributes(file.elf, info.facts);
    // A file without DWARF still loads: `types` stays null and LoadSymbols manages without it.
    file.dwarf = dwarf_begin_elf(file.elf, DWARF_C_READ, nullptr);
    // Declared after `file` and so destroyed before it, while the Dwarf handle it was given is
    // still open.
    std::unique_ptr<DwarfTypes> types;
    if (file.dwarf != nullptr) {
        types = std::make_unique<DwarfTypes>(file.dwarf, target.Symbols());
        types->Scan();
        info.facts.hasDwarf = true;
    }
    if (!LoadSymbols(file.elf, target, types.get())) {
        error = quoted + " has no symbol table";
        return false;
    }
    if (types != nullptr) {
        types->Describe(info.facts);
    }
    return true;
}

bool LoadElfProgram(const std::string& path, ProgramTarget& target, ElfProgramInfo& info,
                    std::string& error) {
    // This local object stays in scope until the load has returned, and its descriptor is asked
    // for only once Open has succeeded.
    InputFile file;
    return file.Open(path, "'" + path + "'", error) &&
           LoadElfDescriptor(file.Descriptor(), path, target, info, error);
}
