// A small writer of compact JSON with a fixed key order, so that two runs that
// see the same panes print the same bytes.
#pragma once

#include <cstdint>
#include <string>

class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(const std::string& key);
    JsonWriter& String(const std::string& value);
    JsonWriter& Number(uint64_t value);
    JsonWriter& Bool(bool value);

    const std::string& Text() const { return text_; }

private:
    void Separate();

    std::string text_;
    bool needComma_ = false;
};

// `value` as a JSON string literal, quotes included; bytes above 0x7F pass
// through unchanged, control characters are escaped.
std::string JsonQuote(const std::string& value);
