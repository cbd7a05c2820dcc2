/*
 * Scans the text once with a single position that only moves forward. XmlStartTags finds each '<',
 * skips comments and reads the name, then lends its position to Attributes, which moves it to the
 * tag's '>'. A '<' or '>' inside a quoted value therefore neither starts nor ends a tag.
 */
#include "xml_tags.h"

#include <cctype>

namespace {

constexpr char kCommentStart[] = "<!--";
constexpr char kCommentEnd[] = "-->";

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '_' || c == '-' || c == '.';
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The attributes of the tag whose name ended at `at`, up to its '>'.
std::vector<std::pair<std::string, std::string>> Attributes(const std::string& xml, size_t& at) {
    std::vector<std::pair<std::string, std::string>> attributes;
    while (at < xml.size() && xml[at] != '>') {
        if (!IsNameChar(xml[at])) {
            ++at;
            continue;
        }
        size_t start = at;
        while (at < xml.size() && IsNameChar(xml[at])) {
            ++at;
        }
        std::string name = xml.substr(start, at - start);
        while (at < xml.size() && IsSpace(xml[at])) {
            ++at;
        }
        // A name without '=' is dropped, and the loop resumes at the character reached: in <a b
        // c="1"> only c is kept.
        if (at >= xml.size() || xml[at] != '=') {
            continue;
        }
        ++at;
        while (at < xml.size() && IsSpace(xml[at])) {
            ++at;
        }
        if (at >= xml.size() || (xml[at] != '"' && xml[at] != '\'')) {
            continue;
        }
        char quote = xml[at++];
        size_t end = xml.find(quote, at);
        // An unclosed quote uses up the rest of the text; the attributes read before it are still
        // returned.
        if (end == std::string::npos) {
            at = xml.size();
            break;
        }
        attributes.emplace_back(name, xml.substr(at, end - at));
        at = end + 1;
    }
    return attributes;
}

} // namespace

const std::string* XmlTag::Attribute(const std::string& wanted) const {
    // With duplicate names the first wins. The pointer refers into this tag and lasts only as long
    // as its attributes stay unchanged.
    for (const auto& attribute : attributes) {
        if (attribute.first == wanted) {
            return &attribute.second;
        }
    }
    return nullptr;
}

std::vector<XmlTag> XmlStartTags(const std::string& xml) {
    std::vector<XmlTag> tags;
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string::npos) {
        if (xml.compare(at, sizeof kCommentStart - 1, kCommentStart) == 0) {
            size_t end = xml.find(kCommentEnd, at);
            if (end == std::string::npos) {
                break;
            }
            at = end + sizeof kCommentEnd - 1;
            continue;
        }
        size_t start = ++at;
        while (at < xml.size() && IsNameChar(xml[at])) {
            ++at;
        }
        XmlTag tag;
        tag.name = xml.substr(start, at - start);
        tag.attributes = Attributes(xml, at);
        // In "</a>" or "<?xml ...>" the character after '<' is no name character, so the name is
        // empty; Attributes has still moved past the contents.
        if (!tag.name.empty()) {
            tags.push_back(std::move(tag));
        }
    }
    return tags;
}
