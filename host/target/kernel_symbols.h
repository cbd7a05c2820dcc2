// The names a kernel built from the Corvane sources gives its tables in a
// program's symbols: corvane-host's own readers look them up by these, and
// the simulated kernel image defines them.
#pragma once

namespace kernel_symbol {

constexpr char kCnstbl[] = "_kernel_cnstbl";               // the configuration, constant
constexpr char kSystbl[] = "_kernel_systbl";               // the system state
constexpr char kTcb[] = "_kernel_tcb";                     // the task control blocks
constexpr char kVer[] = "_kernel_ver";                     // the version record
constexpr char kVersion[] = "_kernel_version";             // the version number
constexpr char kStackLimit[] = "Image$$CSTACK$$ZI$$Limit"; // the main stack's limit

} // namespace kernel_symbol
