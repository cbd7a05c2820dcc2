/*
 * Checks the JSON writer alone: quoting escapes quotes, backslashes and control characters but
 * passes UTF-8 bytes through, and nested arrays and objects get their commas.
 */
#include "json_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(Json, TextsAreQuotedSoTheLineStaysValid) {
    EXPECT_EQ(JsonQuote("a\"b\\c\n\t\x01\xC3\xA9"), "\"a\\\"b\\\\c\\n\\t\\u0001\xC3\xA9\"");
    JsonWriter json;
    json.BeginObject()
        .Key("a")
        .BeginArray()
        .Number(1)
        .String("x")
        .Bool(false)
        .EndArray()
        .Key("b")
        .BeginObject();
    json.EndObject().EndObject();
    EXPECT_EQ(json.Text(), "{\"a\":[1,\"x\",false],\"b\":{}}");
}

} // namespace
