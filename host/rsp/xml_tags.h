// The start tags of a small XML document that a GDB server hands out (a
// target description, a memory map): each tag's name and attributes, in
// document order, comments skipped. Closing tags, declarations and
// processing instructions have no name and are left out.
//
// Hand-written rather than a full XML parser: only a few elements and their
// attributes matter, the documents are small, and what a target sends must
// never be trusted to be well formed: every read is bounded, and a document
// that does not parse only loses the tags after the fault.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct XmlTag {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;

    // The value of the attribute `name`, or null.
    const std::string* Attribute(const std::string& name) const;
};

std::vector<XmlTag> XmlStartTags(const std::string& xml);
