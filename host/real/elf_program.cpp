#include "elf_program.h"

#include "dwarf_types.h"

#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr uint32_t kThumbBit = 1;

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Closes what elfutils opened, in reverse order.
class ElfFile {
public:
    ~ElfFile() {
        if (dwarf != nullptr) {
            dwarf_end(dwarf);
        }
        if (elf != nullptr) {
            elf_end(elf);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    int fd = -1;
    Elf* elf = nullptr;
    Dwarf* dwarf = nullptr;
};

bool LoadSections(Elf* elf, TargetMemory& memory, std::string& error) {
    Elf_Scn* section = nullptr;
    while ((section = elf_nextscn(elf, section)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(section, &header) == nullptr) {
            error = "cannot read a section header";
            return false;
        }
        bool threadLocalZeros = (header.sh_flags & SHF_TLS) != 0 && header.sh_type == SHT_NOBITS;
        if ((header.sh_flags & SHF_ALLOC) == 0 || header.sh_size == 0 || threadLocalZeros) {
            continue; // thread-local zeros take no room of their own in the address space
        }
        uint32_t address = static_cast<uint32_t>(header.sh_addr);
        uint32_t size = static_cast<uint32_t>(header.sh_size);
        try {
            memory.Map(address, size);
        } catch (const std::invalid_argument&) {
            error = "loadable sections overlap at " + Hex(address);
            return false;
        }
        if (header.sh_type == SHT_NOBITS) {
            continue; // zero-initialised, as mapped
        }
        Elf_Data* data = elf_rawdata(section, nullptr);
        if (data == nullptr || data->d_buf == nullptr || data->d_size < size) {
            error = "cannot read the contents of a loadable section";
            return false;
        }
        memory.Write(address, data->d_buf, size);
    }
    return true;
}

// ARM mapping symbols ($a, $t, $d...) mark code and data regions, not objects.
bool IsMappingSymbol(const char* name) {
    return name[0] == '$' && (name[1] == '\0' || name[2] == '\0' || name[2] == '.');
}

bool LoadSymbols(Elf* elf, SimulatedTarget& target, DwarfTypes* types) {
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
            for (size_t i = 1; i < count; ++i) {
                GElf_Sym symbol;
                if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) {
                    continue;
                }
                bool global = GELF_ST_BIND(symbol.st_info) != STB_LOCAL;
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

bool LoadElfProgram(const std::string& path, SimulatedTarget& target, bool withMemory, ElfProgramInfo& info,
                    std::string& error) {
    info = ElfProgramInfo{};
    ElfFile file;
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    if (elf_version(EV_CURRENT) == EV_NONE) {
        error = "the ELF library is unusable";
        return false;
    }
    file.elf = elf_begin(file.fd, ELF_C_READ, nullptr);
    if (file.elf == nullptr || elf_kind(file.elf) != ELF_K_ELF) {
        error = "'" + path + "' is not an ELF file";
        return false;
    }
    const char* ident = elf_getident(file.elf, nullptr);
    if (gelf_getclass(file.elf) != ELFCLASS32 || ident == nullptr || ident[EI_DATA] != ELFDATA2LSB) {
        error = "'" + path + "' is not a 32-bit little-endian program";
        return false;
    }
    if (withMemory && !LoadSections(file.elf, target.Memory(), error)) {
        error = "'" + path + "': " + error;
        return false;
    }
    file.dwarf = dwarf_begin_elf(file.elf, DWARF_C_READ, nullptr);
    std::unique_ptr<DwarfTypes> types;
    if (file.dwarf != nullptr) {
        types = std::make_unique<DwarfTypes>(file.dwarf, target.Symbols());
        types->Scan();
        info.hasDwarf = true;
    }
    if (!LoadSymbols(file.elf, target, types.get())) {
        error = "'" + path + "' has no symbol table";
        return false;
    }
    return true;
}
