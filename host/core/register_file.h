// The processor's registers of a dump, to and from the target's own forms:
// its 'g' packet as its register layout (target description) places them,
// and the core registers a thread's backtrace needs.
#pragma once

#include "core_dump.h"
#include "register_layout.h"

#include <optional>
#include <string>
#include <vector>

// The register layout of a target description's documents (the legacy ARM
// layout without any).
RegisterLayout LayoutOf(const std::vector<DescriptionDocument>& description);

// The registers of `packet` ('g' reply: hex digits, 'x' for bytes the target
// does not have), one per slot of `layout` in its order; a register the
// packet does not reach, or holds an 'x' of, has no value.
std::vector<DumpRegister> RegistersFromPacket(const RegisterLayout& layout, const std::string& packet);

// The 'g' reply of the registers, in their order; 'x' for those without a value.
std::string PacketOf(const std::vector<DumpRegister>& registers);
// The 'p' reply of the register numbered `number`, or nothing when there is none.
std::optional<std::string> RegisterReply(const std::vector<DumpRegister>& registers, uint32_t number);

// The core registers among them (r0..r15 and xPSR by their names); those the
// registers lack read 0. False when sp or pc is missing or has no value.
bool CoreOf(const std::vector<DumpRegister>& registers, CoreRegisters& core);
