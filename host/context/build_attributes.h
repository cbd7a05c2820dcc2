// The core a program was built for, from its ELF file's ARM build attributes
// (the .ARM.attributes section the compiler writes): the architecture
// (Tag_CPU_arch), its profile (Tag_CPU_arch_profile) and whether it uses a
// floating-point unit (Tag_FP_arch) or the M-profile vector extension
// (Tag_MVE_arch). Outside input: every read is bounded by the section.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct BuildTarget {
    // Tag_CPU_arch's values for the M profile.
    enum Arch : unsigned {
        kV7 = 10,
        kV6M = 11,
        kV6SM = 12,
        kV7EM = 13,
        kV8MBaseline = 16,
        kV8MMainline = 17,
        kV81MMainline = 21,
    };
    static constexpr char kMicrocontroller = 'M';

    unsigned arch = 0;
    char profile = 0;    // 'A', 'R', 'M', 'S' or 0
    unsigned fpArch = 0; // 0: no floating-point unit
    unsigned mveArch = 0;
};

// The "aeabi" attributes of the file as a whole; nothing when the section is
// not in the format or holds no architecture.
std::optional<BuildTarget> ReadBuildAttributes(const std::string& section);
