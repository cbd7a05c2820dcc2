/*
 * Turns a target's XML description into a flat list of registers. A recursive expansion fetches
 * one document through the caller's callback, has it split into register, feature and include
 * items, and descends into an include at the point where it stands, so registers come out in
 * reading order. The document count and the output lists are shared across the recursion, so their
 * limits apply to the description as a whole.
 */
#include "threads/target_description.h"

#include "rsp/xml_tags.h"

#include <cctype>
#include <cstdlib>

namespace {

constexpr char kRegister[] = "reg";
constexpr char kInclude[] = "xi:include";
constexpr char kFeature[] = "feature";
constexpr size_t kMaxHrefLength = 64;
constexpr unsigned kMaxIncludeDepth = 4;
constexpr unsigned long kMaxNumber = 0xFFFF;

// The first character must be a digit because strtoul by itself skips blanks and accepts a sign,
// which would turn "-1" into a huge value. Trailing text such as "32x" is refused as well, and a
// number too long for strtoul comes back as ULONG_MAX, which is above both limits used here.
std::optional<unsigned> Number(const std::string& text, unsigned long max) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text[0])) == 0) {
        return std::nullopt;
    }
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (*end != '\0' || value > max) {
        return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

// A document name the target may be asked for: plain characters, no path.
bool SafeHref(const std::string& href) {
    if (href.empty() || href.size() > kMaxHrefLength || href[0] == '.') {
        return false;
    }
    for (char c : href) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

void Expand(const DescriptionFetch& fetch, const std::string& annex, unsigned depth, unsigned& documents,
            std::vector<DescribedRegister>& registers, std::vector<std::string>* features) {
    std::string text;
    // The limits are tested before the fetch, so no request goes out once one is reached. The root
    // is depth 0 and includes may nest four levels below it, which also ends a document that
    // includes itself.
    if (documents >= target_description::kMaxDocuments || depth > kMaxIncludeDepth || !fetch(annex, text)) {
        return;
    }
    ++documents;
    for (DescriptionItem& item : ParseDescription(text)) {
        if (item.kind == DescriptionItem::Kind::kInclude) {
            if (SafeHref(item.href)) {
                Expand(fetch, item.href, depth + 1, documents, registers, features);
            }
        } else if (item.kind == DescriptionItem::Kind::kFeature) {
            if (features != nullptr && features->size() < target_description::kMaxRegisters) {
                features->push_back(std::move(item.feature));
            }
        } else if (registers.size() < target_description::kMaxRegisters) {
            registers.push_back(std::move(item.described));
        }
    }
}

} // namespace

std::vector<DescriptionItem> ParseDescription(const std::string& xml) {
    std::vector<DescriptionItem> items;
    for (const XmlTag& tag : XmlStartTags(xml)) {
        DescriptionItem item;
        if (tag.name == kInclude) {
            item.kind = DescriptionItem::Kind::kInclude;
            for (const auto& attribute : tag.attributes) {
                // An include without an href is still emitted with an empty name; SafeHref refuses
                // it during expansion.
                item.href = attribute.first == "href" ? attribute.second : item.href;
            }
            items.push_back(std::move(item));
        } else if (tag.name == kFeature) {
            item.kind = DescriptionItem::Kind::kFeature;
            for (const auto& attribute : tag.attributes) {
                item.feature = attribute.first == "name" ? attribute.second : item.feature;
            }
            if (!item.feature.empty()) {
                items.push_back(std::move(item));
            }
        } else if (tag.name == kRegister) {
            bool sized = false;
            for (const auto& attribute : tag.attributes) {
                if (attribute.first == "name") {
                    item.described.name = attribute.second;
                } else if (attribute.first == "bitsize") {
                    std::optional<unsigned> bits =
                        Number(attribute.second, target_description::kMaxRegisterBits);
                    // A size of "0" parses but leaves sized false, as does "5000", which exceeds
                    // the 4096-bit limit; either way the register is dropped below.
                    sized = bits.has_value() && *bits > 0;
                    item.described.bits = bits.value_or(0);
                } else if (attribute.first == "regnum") {
                    // An unreadable number only leaves this optional empty; the register itself
                    // stays.
                    item.described.number = Number(attribute.second, kMaxNumber);
                }
            }
            // A register without a size cannot be placed in the 'g' packet.
            if (sized && !item.described.name.empty()) {
                items.push_back(std::move(item));
            }
        }
    }
    return items;
}

std::vector<DescribedRegister> ReadDescription(const DescriptionFetch& fetch,
                                               std::vector<std::string>* features) {
    std::vector<DescribedRegister> registers;
    unsigned documents = 0;
    Expand(fetch, target_description::kRoot, 0, documents, registers, features);
    return registers;
}
