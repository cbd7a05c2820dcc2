/*
 * Builds one stop's report as a single JSON value and serialises it at the end. StopJson walks the
 * report's views and has Pane convert each one; Pane and the discovery field share CostJson.
 * Optional fields are left out instead of written as null, so a reader has to test for them.
 */
#include "json_output.h"

#include "pane_json.h"

namespace {

Json CostJson(const Cost& cost) {
    // An explicit object prints {} when the cost names no services; a default Json would print
    // null.
    Json services = Json::object();
    for (const auto& entry : cost.services) {
        services[entry.first] = entry.second;
    }
    Json json = {{"services", services}, {"paneCommands", cost.paneCommands}, {"bytesRead", cost.readBytes}};
    // Without a timing the key is missing, so it can't be mistaken for a measured 0.
    if (cost.timed) {
        json["microseconds"] = cost.microseconds;
    }
    return json;
}

Json Pane(const ViewResult& view, bool stats) {
    Json pane = PaneJson(view.pane, view.title);
    if (stats) {
        pane["cost"] = CostJson(view.cost);
    }
    return pane;
}

} // namespace

std::string StopJson(const StopReport& report, bool stats) {
    Json json = {{"stop", report.stop}};
    if (stats && report.discovery != nullptr) {
        json["discovery"] = CostJson(*report.discovery);
    }
    if (!report.notFound.empty()) {
        json["notFound"] = JsonText(report.notFound);
    }
    if (report.refusedReads != 0) {
        json["refusedReads"] = report.refusedReads;
    }
    // As above, a report without views prints an empty array, not null.
    Json panes = Json::array();
    for (const ViewResult& view : report.views) {
        panes.push_back(Pane(view, stats));
    }
    json["panes"] = panes;
    if (stats && report.traffic) {
        const TargetTraffic& traffic = *report.traffic;
        json["target"] = {{"memoryRequests", traffic.memoryRequests},
                          {"memoryBytes", traffic.memoryBytes},
                          {"registerRequests", traffic.registerRequests},
                          {"reads", traffic.reads},
                          {"fromCache", traffic.fromCache},
                          {"fromFile", traffic.fromFile}};
    }
    return JsonLine(json);
}
