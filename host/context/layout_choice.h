// Which of the ports' own context layouts a target's kernel keeps its tasks
// in, from what the target says of its core: the build attributes of its
// program, else the features of its target description. The ports follow the
// cores: ARMv6-M and ARMv8-M Baseline the Cortex-M0 port, ARMv7-M and
// ARMv7E-M without a floating-point unit the Cortex-M3 port, ARMv7E-M with
// one the Cortex-M4F port, ARMv8-M Mainline the Cortex-M33 port.
#pragma once

#include "context/build_attributes.h"
#include "context/context_layout.h"

#include <optional>

#include <string>
#include <vector>

// The layout's name, or "" when the build is for no M-profile core.
std::string LayoutForBuild(const BuildTarget& build);

// The same from a target description's feature names ("org.gnu.gdb.arm.m-profile",
// "org.gnu.gdb.arm.vfp", ...); "" when they name no M-profile core.
std::string LayoutForFeatures(const std::vector<std::string>& features);

// The layout when nothing tells: the Cortex-M3 port's.
constexpr char kDefaultLayout[] = "cortex-m3";

// A port's own layout by its name (one of LayoutForBuild's).
ContextLayout ShippedLayout(const std::string& name);
// The layout a program's build attributes (its .ARM.attributes section) call
// for; nothing when they name no M-profile core.
std::optional<ContextLayout> LayoutForProgram(const std::string& buildAttributes);
