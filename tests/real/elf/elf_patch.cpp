/*
 * Finds the place to change in an ELF file by its structure, then changes it in a plain byte copy.
 * Opened parses the input through libelf and libdw, read-only, and turns a section header or a
 * pointer into library data into a file offset. The patching functions load the same file again
 * with Read, overwrite bytes at that offset with Put32 and hand the result to Write. The output is
 * written only after each lookup has succeeded, so a lookup that fails returns false and leaves
 * `to` alone.
 */
#include "real/elf/elf_patch.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

// Both offsets count from the start of a 32-bit section header, so PatchSection and
// CutDebugStrAfterName need a 32-bit ELF file.
constexpr uint32_t kShdrAddress = 12; // Elf32_Shdr.sh_addr
constexpr uint32_t kShdrSize = 20;    // Elf32_Shdr.sh_size

// The iterators read the stream's buffer directly, so the result mainly tells whether the file
// opened. An empty file gives true and no bytes.
bool Read(const std::string& path, std::vector<char>& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

bool Write(const std::string& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Stores the lowest byte first, as a little-endian file needs: 0x12345678 becomes 78 56 34 12.
// There is no range check, so the caller must make sure that four bytes exist from `at` on.
void Put32(std::vector<char>& bytes, uint64_t at, uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// An ELF file opened with libelf and libdw, closed at the end.
struct Opened {
    // Each handle depends on the one before, and a failure leaves the later ones null.
    // Construction thus never reports an error; Section and FindDie test for null instead. libelf
    // requires the elf_version call before elf_begin.
    explicit Opened(const std::string& path) {
        elf_version(EV_CURRENT);
        fd = open(path.c_str(), O_RDONLY);
        elf = fd < 0 ? nullptr : elf_begin(fd, ELF_C_READ, nullptr);
        dwarf = elf == nullptr ? nullptr : dwarf_begin_elf(elf, DWARF_C_READ, nullptr);
    }
    // Released in reverse order of opening, because the libdw handle uses the Elf handle, which in
    // turn reads through the descriptor.
    ~Opened() {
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
    // The section named `name` and its header; null when there is none.
    Elf_Scn* Section(const std::string& name, GElf_Shdr& header) {
        // `header` doubles as the scratch space of the search: after a null result it may hold
        // some other section's header, so callers must test the result first.
        size_t names = 0;
        if (elf == nullptr || elf_getshdrstrndx(elf, &names) != 0) {
            return nullptr;
        }
        for (Elf_Scn* section = elf_nextscn(elf, nullptr); section != nullptr;
             section = elf_nextscn(elf, section)) {
            const char* found =
                gelf_getshdr(section, &header) != nullptr ? elf_strptr(elf, names, header.sh_name) : nullptr;
            if (found != nullptr && name == found) {
                return section;
            }
        }
        return nullptr;
    }
    // Where section `section`'s header lies in the file.
    uint64_t HeaderOffset(Elf_Scn* section) {
        // The header table is an array indexed by section number. With the table at 1000, entries
        // of 40 bytes and section 3, the header lies at 1000 + 3 * 40 = 1120.
        GElf_Ehdr ehdr;
        gelf_getehdr(elf, &ehdr);
        return ehdr.e_shoff + uint64_t{elf_ndxscn(section)} * ehdr.e_shentsize;
    }
    // Calls visit(die) for each top-level DIE of every unit until it returns true.
    template <class Visit> bool FindDie(Visit visit, Dwarf_Die& found) {
        // `offset` is where a unit's header starts, and adding headerSize gives its unit DIE.
        // dwarf_nextcu returns nonzero both at the end and on an error, so either one ends the
        // search.
        Dwarf_Off offset = 0;
        Dwarf_Off next = 0;
        size_t headerSize = 0;
        while (dwarf != nullptr &&
               dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0) {
            Dwarf_Die unit;
            if (dwarf_offdie(dwarf, offset + headerSize, &unit) != nullptr &&
                dwarf_child(&unit, &found) == 0) {
                // `found` is also the cursor, moved in place from sibling to sibling. It therefore
                // holds the match when true is returned and means nothing after false. Deeper
                // descendants aren't visited.
                do {
                    if (visit(found)) {
                        return true;
                    }
                } while (dwarf_siblingof(&found, &found) == 0);
            }
            offset = next;
        }
        return false;
    }
    // The file offset of a byte of section `name`'s data as libelf holds it.
    bool FileOffset(const std::string& name, const void* byte, uint64_t& offset) {
        // Works for pointers that libdw hands out when they point into the same buffer that libelf
        // holds for this Elf handle. The range check rejects a pointer from elsewhere. A byte 0x20
        // into a section stored at 0x400 gives 0x420.
        GElf_Shdr header;
        Elf_Scn* section = Section(name, header);
        Elf_Data* data = section == nullptr ? nullptr : elf_getdata(section, nullptr);
        const char* begin = data == nullptr ? nullptr : static_cast<const char*>(data->d_buf);
        const char* at = static_cast<const char*>(byte);
        if (begin == nullptr || at < begin || at >= begin + data->d_size) {
            return false;
        }
        offset = header.sh_offset + static_cast<uint64_t>(at - begin);
        return true;
    }

    int fd = -1;
    Elf* elf = nullptr;
    Dwarf* dwarf = nullptr;
};

// An unnamed DIE has a null name and so never matches, even when `name` is empty.
bool Named(Dwarf_Die& die, int tag, const std::string& name) {
    const char* found = dwarf_diename(&die);
    return dwarf_tag(&die) == tag && found != nullptr && name == found;
}

} // namespace

bool PatchSection(const std::string& from, const std::string& to, const std::string& section,
                  uint32_t address, uint32_t size) {
    std::vector<char> bytes;
    Opened file(from);
    GElf_Shdr header;
    Elf_Scn* found = file.Section(section, header);
    // Read comes second so that a missing section costs no file read and leaves `to` unwritten.
    if (found == nullptr || !Read(from, bytes)) {
        return false;
    }
    uint64_t at = file.HeaderOffset(found);
    // Only the header entry changes. The section's contents stay where they were, so the new
    // address and size may disagree with them.
    Put32(bytes, at + kShdrAddress, address);
    Put32(bytes, at + kShdrSize, size);
    return Write(to, bytes);
}

uint32_t SectionAddress(const std::string& elf, const std::string& section) {
    Opened file(elf);
    GElf_Shdr header;
    // 0 is also the real address of sections that aren't loaded, such as debug sections, so it
    // doesn't prove that the section is missing.
    return file.Section(section, header) != nullptr ? static_cast<uint32_t>(header.sh_addr) : 0;
}

bool CutDebugStrAfterName(const std::string& from, const std::string& to, const std::string& variable) {
    Opened file(from);
    Dwarf_Die die;
    Dwarf_Attribute name;
    // The name must be stored as a reference into .debug_str. A compiler may put a short name
    // inline in .debug_info instead, and then there is nothing to cut and the result is false.
    if (!file.FindDie([&](Dwarf_Die& d) { return Named(d, DW_TAG_variable, variable); }, die) ||
        dwarf_attr(&die, DW_AT_name, &name) == nullptr || dwarf_whatform(&name) != DW_FORM_strp) {
        return false;
    }
    const char* text = dwarf_formstring(&name);
    GElf_Shdr header;
    Elf_Scn* strings = file.Section(".debug_str", header);
    uint64_t offset = 0;
    std::vector<char> bytes;
    if (text == nullptr || strings == nullptr || !file.FileOffset(".debug_str", text, offset) ||
        !Read(from, bytes)) {
        return false;
    }
    // If the name starts 0x30 into the section and has 5 characters, its NUL is at 0x35. A size of
    // 0x35 keeps bytes 0 to 0x34, so the last one kept is the name's last character. Strings
    // stored after it fall outside the section too.
    uint64_t end = offset + std::strlen(text); // where the NUL is
    // With the old NUL gone, a reader that ignores the section size runs on past the name instead
    // of stopping there by luck.
    bytes[end] = 'X';
    Put32(bytes, file.HeaderOffset(strings) + kShdrSize, static_cast<uint32_t>(end - header.sh_offset));
    return Write(to, bytes);
}

bool PointUnnamedMemberAtItsStructure(const std::string& from, const std::string& to,
                                      const std::string& structure) {
    Opened file(from);
    Dwarf_Die owner;
    if (!file.FindDie([&](Dwarf_Die& d) { return Named(d, DW_TAG_structure_type, structure); }, owner)) {
        return false;
    }
    Dwarf_Die member;
    // Nonzero means either no children or an error; in both cases there is no member to patch.
    if (dwarf_child(&owner, &member) != 0) {
        return false;
    }
    do {
        Dwarf_Attribute type;
        // DW_FORM_ref4 is required because the patch overwrites exactly four bytes. The first
        // member that fits is patched and ends the loop.
        if (dwarf_tag(&member) == DW_TAG_member && dwarf_diename(&member) == nullptr &&
            dwarf_attr(&member, DW_AT_type, &type) != nullptr && dwarf_whatform(&type) == DW_FORM_ref4) {
            uint64_t offset = 0;
            std::vector<char> bytes;
            if (!file.FileOffset(".debug_info", type.valp, offset) || !Read(from, bytes)) {
                return false;
            }
            // A ref4 value counts from the start of its unit, and dwarf_cuoffset uses the same
            // base. For a unit at 0x100 and a structure at 0x180 the value written is 0x80. The
            // structure then contains itself, so following member types never reaches an end.
            Put32(bytes, offset, static_cast<uint32_t>(dwarf_cuoffset(&owner)));
            return Write(to, bytes);
        }
    } while (dwarf_siblingof(&member, &member) == 0);
    return false;
}

bool CopyPrefix(const std::string& from, const std::string& to, uint64_t bytes) {
    std::vector<char> all;
    // Asking for more bytes than the file has is a failure, not a short copy; asking for exactly
    // its size copies it whole.
    if (!Read(from, all) || all.size() < bytes) {
        return false;
    }
    all.resize(bytes);
    return Write(to, all);
}
