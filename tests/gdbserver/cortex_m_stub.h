// What a Cortex-M target's GDB server answers, as the tests' scripted
// targets give it (the kernel stub behind a socket, the in-process board):
// memory from a simulated target's memory ('m', 'M'; every byte 0 when blank,
// as RAM before the startup code ran), the processor's registers (rN holds
// 0xC0000000 + N, sp lies inside RAM; 'g', 'p', 'G', 'P'), a QEMU-like target
// description (target.xml including core.xml with r0..r12, sp, lr, pc and
// xpsr), "S05" as the halt reason, single steps that stop at once, the
// interrupt that stops a run, software breakpoints ('Z0', 'z0'), the target's
// own monitor, the CRC of memory GDB asks for ('qCRC') and 'D'. A continue is
// answered by nothing: the target runs until the interrupt byte.
#pragma once

#include "target/target_memory.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CortexMStub {
public:
    struct Options {
        bool describesRegisters = true; // answers qXfer:features:read
        bool offersNoAck = false;
        std::string packetSize = "1000";
        bool blankMemory = false; // every byte reads 0, as RAM before the startup code ran
        // A byte the target holds apart from its memory, which the live
        // target's program file shares (as a target that runs a build of its
        // own): the memory's byte at the start, complemented with
        // `otherBuild`; a write there changes the target's byte alone.
        std::optional<uint32_t> ownByteAt;
        bool otherBuild = false;
    };
    static constexpr unsigned kRegisters = 17; // r0..r15, xPSR
    static constexpr unsigned kStackPointerRegister = 13;
    static constexpr uint32_t kStackPointer = 0x20000F00;
    // The one thread the stub's own stop replies name.
    static constexpr char kThread[] = "01";
    // The interrupt byte, as a request.
    static constexpr char kInterrupt[] = "\x03";

    CortexMStub(TargetMemory& memory, const Options& options);

    // The replies to `request`, in order.
    std::vector<std::string> Answer(const std::string& request);
    const Options& Settings() const { return options_; }
    // The registers as 'g' answers them now, and before any write.
    std::string RegisterText() const;
    static std::string InitialRegisterText();
    void SetRegister(unsigned number, uint32_t value) { registers_.at(number) = value; }
    void SetBlank(bool blank) { options_.blankMemory = blank; }
    // The breakpoints set ('Z0' and 'z0'), by address.
    const std::vector<uint32_t>& Breakpoints() const { return breakpoints_; }

private:
    std::string ReadMemory(const std::string& request) const;
    std::string WriteMemory(const std::string& request);
    std::string ReadRegister(const std::string& request) const;
    std::string Crc(const std::string& request) const;
    std::string WriteRegisters(const std::string& request);
    std::string WriteRegister(const std::string& request);
    std::string Breakpoint(const std::string& request);
    // What the target holds at [address, address + length), and a write there.
    bool Held(uint32_t address, uint32_t length, uint8_t* bytes) const;
    bool Hold(uint32_t address, const std::string& bytes);

    TargetMemory& memory_;
    Options options_;
    std::array<uint32_t, kRegisters> registers_;
    std::vector<uint32_t> breakpoints_;
    uint8_t ownByte_ = 0; // at Options::ownByteAt
};
