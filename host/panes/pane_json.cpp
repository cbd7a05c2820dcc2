/*
 * Builds the JSON form of a pane snapshot and writes it out as one line. PaneJson passes the title
 * and the column and cell texts through JsonText, which makes them valid UTF-8, the encoding that
 * dump in JsonLine needs.
 */
#include "pane_json.h"

namespace {
constexpr unsigned char kFirstMultiByte = 0x80;
constexpr unsigned kSixBits = 6;
constexpr unsigned char kLeadTwoBytes = 0xC0;
constexpr unsigned char kContinuation = 0x80;
constexpr unsigned char kSixBitMask = 0x3F;
constexpr int kNoIndent = -1;
} // namespace

std::string JsonText(const std::string& bytes) {
    std::string text;
    for (char ch : bytes) {
        unsigned char code = static_cast<unsigned char>(ch);
        if (code < kFirstMultiByte) {
            text += ch;
        } else { // U+0080..U+00FF in UTF-8: two bytes
            // The top two bits go into the lead byte and the low six into the continuation: 0xE9
            // becomes 0xC3 0xA9.
            text += static_cast<char>(kLeadTwoBytes | (code >> kSixBits));
            text += static_cast<char>(kContinuation | (code & kSixBitMask));
        }
    }
    return text;
}

Json PaneJson(const PaneSnapshot& pane, const std::string& title) {
    // An explicit array, so that a pane without columns gives [] and not null.
    Json columns = Json::array();
    for (const ColumnView& column : pane.columns) {
        columns.push_back({{"title", JsonText(column.title)}, {"width", column.width}});
    }
    Json rows = Json::array();
    for (const std::vector<CellView>& row : pane.rows) {
        Json cells = Json::array();
        for (const CellView& cell : row) {
            Json json = {{"text", JsonText(cell.text)}};
            // A cell without a highlight has no "colour" key at all, so readers must test for it.
            if (cell.colour) {
                json["colour"] = *cell.colour;
            }
            cells.push_back(json);
        }
        rows.push_back(cells);
    }
    return {{"view", JsonText(title)},     {"shown", pane.hasTable},
            {"columns", columns},          {"rows", rows},
            {"updates", pane.updateCount}, {"refreshes", pane.refreshCount}};
}

std::string JsonLine(const Json& json) {
    return json.dump(kNoIndent, ' ', true);
}
