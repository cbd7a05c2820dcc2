/*
 * Builds the table of boards once, on first use, by joining fixed facts about each machine with
 * the ELF paths the build passes in as one string. The private-port board borrows its machine and
 * device from the first entry of that table, so the order there matters.
 */
#include "real/qemu/qemu_boards.h"

#include <map>

namespace {

// "machine=elf,..." from the build: the firmware of every board it built.
std::map<std::string, std::string> BuiltElfs() {
    std::map<std::string, std::string> elfs;
    std::string list = CORVANE_FIRMWARE_BOARD_ELFS;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find(',', start);
        // The last entry has no comma after it: `end` becomes the list's size, and start = end + 1
        // then ends the loop.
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

const std::vector<std::string> kCore = {"r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<QemuBoard> MakeBoards() {
    const std::vector<std::string> fp = Joined(kCore, {"exc_return"});
    // List order is address order, as ReadSavedContext starts at ctx: here psplim is at +0, r4 at
    // +4 and exc_return at +36.
    const std::vector<std::string> limited = Joined({"psplim"}, fp);
    // name, machine, device, elf (below), saved words, FPU, layout
    std::vector<QemuBoard> boards = {
        {"lm3s6965evb", "lm3s6965evb", "LM3S6965 (ARM Cortex-M3)", "", kCore, false, "cortex-m3"},
        {"microbit", "microbit", "nRF51822 (ARM Cortex-M0)", "", kCore, false, "cortex-m0"},
        {"mps2-an386", "mps2-an386", "MPS2 AN386 (ARM Cortex-M4F)", "", fp, true, "cortex-m4f"},
        {"mps2-an505", "mps2-an505", "MPS2 AN505 (ARM Cortex-M33)", "", limited, true, "cortex-m33"},
        {"mps3-an547", "mps3-an547", "MPS3 AN547 (ARM Cortex-M55)", "", limited, true, "cortex-m33"},
    };
    std::map<std::string, std::string> elfs = BuiltElfs();
    for (QemuBoard& board : boards) {
        // A machine the build left out gets an empty path, which SKIP_WITHOUT_QEMU_FOR takes as
        // the sign to skip.
        board.elf = elfs[board.machine];
    }
    return boards;
}

} // namespace

const std::vector<QemuBoard>& QemuBoards() {
    static const std::vector<QemuBoard> boards = MakeBoards();
    return boards;
}

const QemuBoard& DefaultBoard() {
    return QemuBoards().front();
}

const QemuBoard& PrivatePortBoard() {
    static const QemuBoard board = {
        "lm3s6965evb_private_port",
        DefaultBoard().machine,
        DefaultBoard().device,
        DefaultBoard().elf.empty() ? "" : CORVANE_PRIVATE_PORT_ELF,
        Joined({"-", "exc_return", "r8", "r9", "r10", "r11"}, {"r4", "r5", "r6", "r7"}),
        false,
        CORVANE_PRIVATE_PORT_LAYOUT,
    };
    return board;
}

std::string BoardName(const ::testing::TestParamInfo<QemuBoard>& info) {
    std::string name = info.param.name;
    // GoogleTest accepts letters, digits and underscores in the name of a parameterised test, so
    // the dashes have to go.
    for (char& c : name) {
        c = c == '-' ? '_' : c;
    }
    return name;
}
