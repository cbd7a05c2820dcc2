// The registers of a target description, as a GDB server hands it out in
// "qXfer:features:read" (target.xml and the documents it includes): each
// <reg> element's name, size and, when it says so, its register number.
// A document that does not parse only loses the registers it would have added.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct DescribedRegister {
    std::string name;
    unsigned bits = 0;
    std::optional<unsigned> number; // the "regnum" attribute
};

// One document's <reg>, <feature> and <xi:include> elements, in document order.
struct DescriptionItem {
    enum class Kind { kRegister, kInclude, kFeature };
    Kind kind = Kind::kRegister;
    std::string href;            // include
    std::string feature;         // feature: its name
    DescribedRegister described; // register
};
std::vector<DescriptionItem> ParseDescription(const std::string& xml);

// Fetches a document of the description by its name ("target.xml" first);
// false when the target has none or refuses it.
using DescriptionFetch = std::function<bool(const std::string& annex, std::string& text)>;

namespace target_description {
constexpr char kRoot[] = "target.xml";
constexpr unsigned kMaxDocuments = 16;
constexpr unsigned kMaxRegisters = 1024;
constexpr unsigned kMaxRegisterBits = 4096;
} // namespace target_description

// Every register of the description in order, includes expanded where they
// stand; empty when the target has no description. `features`, when given,
// gets the names of its features (at most kMaxRegisters of them).
std::vector<DescribedRegister> ReadDescription(const DescriptionFetch& fetch,
                                               std::vector<std::string>* features = nullptr);
