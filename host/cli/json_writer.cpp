/*
 * Appends compact JSON to one string and places commas with a single flag instead of a stack of
 * open containers. Separate runs before each key, value or opening bracket; keys and opening
 * brackets then clear the flag, closing brackets set it. Callers must pair Begin with End and
 * follow a Key with one value.
 */
#include "json_writer.h"

#include <cstdio>

namespace {
constexpr unsigned char kFirstPrintable = 0x20;
}

std::string JsonQuote(const std::string& value) {
    std::string out = "\"";
    for (char ch : value) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character.
        unsigned char byte = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else if (ch == '\t') {
            out += "\\t";
        } else if (byte < kFirstPrintable) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", byte);
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

void JsonWriter::Separate() {
    if (needComma_) {
        text_ += ',';
    }
    needComma_ = true;
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    text_ += '{';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    text_ += '}';
    // The closed container is itself an element, so [{} followed by 1 becomes [{},1.
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    text_ += '[';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    text_ += ']';
    needComma_ = true;
    return *this;
}

JsonWriter& JsonWriter::Key(const std::string& key) {
    Separate();
    text_ += JsonQuote(key) + ':';
    needComma_ = false;
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& value) {
    Separate();
    text_ += JsonQuote(value);
    return *this;
}

JsonWriter& JsonWriter::Number(uint64_t value) {
    Separate();
    text_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    text_ += value ? "true" : "false";
    return *this;
}
