/*
 * Picks a shipped layout from what is known of a core. LayoutForBuild decides by architecture
 * number and LayoutForFeatures by feature names, and both answer with a layout name, empty for a
 * core they do not cover. LayoutForProgram chains ReadBuildAttributes, LayoutForBuild and
 * ShippedLayout.
 */
#include "context/layout_choice.h"

#include <algorithm>

namespace {

constexpr char kMProfileFeature[] = "org.gnu.gdb.arm.m-profile";
constexpr char kFpFeature[] = "org.gnu.gdb.arm.vfp";
// The features of ARMv8-M's system and security registers.
constexpr const char* kV8MFeatures[] = {"org.gnu.gdb.arm.m-profile-v8m", "org.gnu.gdb.arm.secext"};

bool Has(const std::vector<std::string>& features, const char* name) {
    return std::find(features.begin(), features.end(), name) != features.end();
}

} // namespace

std::string LayoutForBuild(const BuildTarget& build) {
    switch (build.arch) {
    case BuildTarget::kV6M:
    case BuildTarget::kV6SM:
    case BuildTarget::kV8MBaseline:
        return "cortex-m0";
    case BuildTarget::kV7:
        // This architecture value is shared with the A and R profiles, so the profile has to
        // decide.
        return build.profile == BuildTarget::kMicrocontroller ? "cortex-m3" : "";
    case BuildTarget::kV7EM:
        return build.fpArch != 0 ? "cortex-m4f" : "cortex-m3";
    case BuildTarget::kV8MMainline:
    case BuildTarget::kV81MMainline:
        return "cortex-m33";
    default:
        return "";
    }
}

std::string LayoutForFeatures(const std::vector<std::string>& features) {
    if (!Has(features, kMProfileFeature)) {
        return "";
    }
    // Checked before the floating-point feature, so that an ARMv8-M target that also lists
    // kFpFeature still gets cortex-m33.
    for (const char* v8m : kV8MFeatures) {
        if (Has(features, v8m)) {
            return "cortex-m33";
        }
    }
    return Has(features, kFpFeature) ? "cortex-m4f" : "cortex-m3";
}

ContextLayout ShippedLayout(const std::string& name) {
    std::string error;
    std::optional<ContextLayout> layout = LoadContextLayout(name, error);
    // If loading fails, the result has no name, no saved words and the standard frame, and the
    // message in error goes no further.
    return layout.value_or(ContextLayout{}); // every port's own layout parses (tested)
}

std::optional<ContextLayout> LayoutForProgram(const std::string& buildAttributes) {
    std::optional<BuildTarget> build = ReadBuildAttributes(buildAttributes);
    std::string name = build ? LayoutForBuild(*build) : "";
    return name.empty() ? std::nullopt : std::optional<ContextLayout>(ShippedLayout(name));
}
