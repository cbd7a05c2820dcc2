/*
 * Joins a fixed table of boards with the firmware paths that the build passes in as one string,
 * and gives all callers the same list by reference.
 */
#include "qemu_boards.h"

#include <map>

namespace {

// "machine=elf,..." from the build: the firmware of every board it built.
std::map<std::string, std::string> BuiltElfs() {
    std::map<std::string, std::string> elfs;
    std::string list = CORVANE_FIRMWARE_BOARD_ELFS;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(',', start);
        // The last entry has no comma after it: in "a=x,b=y" it ends at 7, so start becomes 8 and
        // the loop stops.
        end = end == std::string::npos ? list.size() : end;
        std::string entry = list.substr(start, end - start);
        size_t equals = entry.find('=');
        if (equals != std::string::npos) {
            elfs[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        start = end + 1;
    }
    return elfs;
}

std::vector<QemuBoard> MakeBoards() {
    // Without a saved word, ReadSavedContext assumes a standard frame. For mps2-an386 the frame
    // starts 36 bytes into the context, or 100 when extended.
    constexpr unsigned kNo = QemuBoard::kNoWord;
    // machine, device, elf (below), EXC_RETURN's word, the frame's word, FPU, layout
    std::vector<QemuBoard> boards = {
        {"lm3s6965evb", "LM3S6965 (ARM Cortex-M3)", "", kNo, 8, false, "cortex-m3"},
        {"microbit", "nRF51822 (ARM Cortex-M0)", "", kNo, 8, false, "cortex-m0"},
        {"mps2-an386", "MPS2 AN386 (ARM Cortex-M4F)", "", 8, 9, true, "cortex-m4f"},
        {"mps2-an505", "MPS2 AN505 (ARM Cortex-M33)", "", 9, 10, true, "cortex-m33"},
        {"mps3-an547", "MPS3 AN547 (ARM Cortex-M55)", "", 9, 10, true, "cortex-m33"},
    };
    std::map<std::string, std::string> elfs = BuiltElfs();
    for (QemuBoard& board : boards) {
        // A board missing from the build's list gets an empty path here.
        board.elf = elfs[board.machine];
    }
    return boards;
}

} // namespace

const std::vector<QemuBoard>& QemuBoards() {
    // Built on the first call, so it is ready even while test suites are being registered.
    static const std::vector<QemuBoard> boards = MakeBoards();
    return boards;
}

const QemuBoard& DefaultBoard() {
    return QemuBoards().front();
}

std::string BoardName(const ::testing::TestParamInfo<QemuBoard>& info) {
    std::string name = info.param.machine;
    for (char& c : name) {
        // GoogleTest accepts only letters, digits and underscores in parameter names.
        c = c == '-' ? '_' : c;
    }
    return name;
}
