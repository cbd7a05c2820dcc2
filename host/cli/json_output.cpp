#include "json_output.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

constexpr unsigned char kFirstMultiByte = 0x80;
constexpr unsigned kSixBits = 6;
constexpr unsigned char kLeadTwoBytes = 0xC0;
constexpr unsigned char kContinuation = 0x80;
constexpr unsigned char kSixBitMask = 0x3F;
constexpr int kNoIndent = -1;

Json Cost(const RefreshCost& cost) {
    Json services = Json::object();
    for (const auto& entry : cost.services) {
        services[entry.first] = entry.second;
    }
    Json json = {{"services", services}, {"paneCommands", cost.paneCommands}};
    if (cost.timed) {
        json["microseconds"] = cost.microseconds;
    }
    return json;
}

Json Pane(const ViewResult& view, bool stats) {
    Json columns = Json::array();
    for (const ColumnView& column : view.pane.columns) {
        columns.push_back({{"title", JsonText(column.title)}, {"width", column.width}});
    }
    Json rows = Json::array();
    for (const std::vector<CellView>& row : view.pane.rows) {
        Json cells = Json::array();
        for (const CellView& cell : row) {
            Json json = {{"text", JsonText(cell.text)}};
            if (cell.colour) {
                json["colour"] = *cell.colour;
            }
            cells.push_back(json);
        }
        rows.push_back(cells);
    }
    Json pane = {{"view", JsonText(view.title)},
                 {"shown", view.pane.hasTable},
                 {"columns", columns},
                 {"rows", rows},
                 {"updates", view.pane.updateCount},
                 {"refreshes", view.pane.refreshCount}};
    if (stats) {
        pane["cost"] = Cost(view.cost);
    }
    return pane;
}

} // namespace

std::string JsonText(const std::string& bytes) {
    std::string text;
    for (char ch : bytes) {
        unsigned char code = static_cast<unsigned char>(ch);
        if (code < kFirstMultiByte) {
            text += ch;
        } else { // U+0080..U+00FF in UTF-8: two bytes
            text += static_cast<char>(kLeadTwoBytes | (code >> kSixBits));
            text += static_cast<char>(kContinuation | (code & kSixBitMask));
        }
    }
    return text;
}

std::string StopJson(const StopReport& report, bool stats) {
    Json json = {{"stop", report.stop}};
    if (stats && report.discovery != nullptr) {
        json["discovery"] = Cost(*report.discovery);
    }
    if (!report.notFound.empty()) {
        json["notFound"] = JsonText(report.notFound);
    }
    if (report.refusedReads != 0) {
        json["refusedReads"] = report.refusedReads;
    }
    Json panes = Json::array();
    for (const ViewResult& view : report.views) {
        panes.push_back(Pane(view, stats));
    }
    json["panes"] = panes;
    return json.dump(kNoIndent, ' ', true);
}
