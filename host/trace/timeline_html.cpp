#include "timeline_html.h"

#include "json_output.h"
#include "trace_report.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;

constexpr char kDataMark[] = "/*TRACE-DATA*/";
constexpr unsigned kColourByte = 0xFF;

// A colour reference (0x00BBGGRR) as CSS's #RRGGBB.
std::string CssColour(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colour & kColourByte, colour >> 8 & kColourByte,
                  colour >> 16 & kColourByte);
    return text;
}

// The page. Its script reads the data below it and draws the SVG; every
// text from the target reaches the page as a text node, never as markup.
constexpr char kPage[] = R"PAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'">
<title>Task timeline</title>
<style>
body { font: 13px sans-serif; margin: 16px; color: #222; }
h1 { font-size: 16px; margin: 0 0 4px; }
p.note { margin: 0 0 10px; color: #555; }
svg text { font: 12px sans-serif; fill: #222; }
.legend span { display: inline-block; margin-right: 12px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 4px; vertical-align: middle; }
</style>
</head>
<body>
<h1 id="title"></h1>
<p class="note" id="note"></p>
<div class="legend" id="legend"></div>
<svg id="timeline" xmlns="http://www.w3.org/2000/svg"></svg>
<h1>CPU share</h1>
<svg id="shares" xmlns="http://www.w3.org/2000/svg"></svg>
<script id="trace-data" type="application/json">/*TRACE-DATA*/</script>
<script>
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("trace-data").textContent);
  const SVG = "http://www.w3.org/2000/svg";
  const causeColours = [
    ["SEM", "#E8A33D"], ["FLG", "#B07CC6"], ["RDTQ", "#5DA5DA"], ["SDTQ", "#2C6FA8"],
    ["MBX", "#60BD68"], ["MPF", "#F17CB0"], ["SLEEP", "#C9C9C9"], ["DELAY", "#9E9E9E"]];
  const otherColour = "#D96B6B";
  const colourOf = (cause) => {
    const found = causeColours.find(([prefix]) => cause.startsWith(prefix));
    return found ? found[1] : otherColour;
  };
  const make = (parent, name, attributes, text) => {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
    if (text !== undefined) node.textContent = text;
    parent.appendChild(node);
    return node;
  };
  const ms = (ns) => (ns / 1e6).toFixed(3);

  document.getElementById("title").textContent = data.program + ": " + ms(data.tracedNs) + " ms of target time";
  document.getElementById("note").textContent = data.sampled
    ? "SAMPLED: the running task at periodic stops; shares are estimates and short runs are missed."
    : "Every task switch, timed to " + data.resolution + ".";
  const legend = document.getElementById("legend");
  for (const [label, colour] of [["running", data.runColour]].concat(causeColours)) {
    const item = document.createElement("span");
    const swatch = document.createElement("i");
    swatch.style.background = colour;
    item.appendChild(swatch);
    item.appendChild(document.createTextNode(label === "running" ? "running" : label + " wait"));
    legend.appendChild(item);
  }

  const labelWidth = 170, plotWidth = 900, laneHeight = 22, axisHeight = 24;
  const x = (ns) => labelWidth + plotWidth * ns / Math.max(data.tracedNs, 1);
  const timeline = document.getElementById("timeline");
  timeline.setAttribute("width", labelWidth + plotWidth + 30);
  timeline.setAttribute("height", axisHeight + laneHeight * data.tasks.length);
  // Ticks a round number of milliseconds apart, at most ten of them.
  const spanMs = Math.max(data.tracedNs / 1e6, 1e-3);
  const magnitude = Math.pow(10, Math.floor(Math.log10(spanMs / 10)));
  const stepMs = [1, 2, 5, 10].map((f) => f * magnitude).find((step) => spanMs / step <= 10);
  for (let tickMs = 0; tickMs <= spanMs; tickMs += stepMs) {
    const at = x(tickMs * 1e6);
    make(timeline, "line", {x1: at, x2: at, y1: 14, y2: axisHeight + laneHeight * data.tasks.length,
                            stroke: "#eee"});
    make(timeline, "text", {x: at, y: 11, "text-anchor": "middle"}, +tickMs.toFixed(6) + " ms");
  }
  const lanes = new Map();
  data.tasks.forEach((task, index) => {
    const lane = make(timeline, "g", {class: "lane", "data-task": task.id,
                                      transform: "translate(0," + (axisHeight + laneHeight * index) + ")"});
    make(lane, "text", {x: 4, y: laneHeight - 7}, task.id + " " + task.name);
    make(lane, "line", {x1: labelWidth, x2: labelWidth + plotWidth, y1: laneHeight - 1, y2: laneHeight - 1,
                        stroke: "#ddd"});
    lanes.set(task.id, lane);
  });
  const span = (list, kind, colour) => {
    for (const item of list) {
      const lane = lanes.get(item.task);
      if (!lane) continue;
      const width = Math.max(x(item.end) - x(item.start), 0.5);
      const top = kind === "run" ? 2 : 7;
      const rect = make(lane, "rect", {class: kind, x: x(item.start), y: top, width: width,
                                       height: laneHeight - 2 * top, fill: colour(item)});
      make(rect, "title", {}, (item.cause || "running") + ": " + ms(item.start) + " to " + ms(item.end) + " ms");
    }
  };
  span(data.waits, "wait", (item) => colourOf(item.cause));
  span(data.runs, "run", () => data.runColour);

  const shares = document.getElementById("shares");
  const barHeight = 18, barWidth = 600;
  shares.setAttribute("width", labelWidth + barWidth + 80);
  shares.setAttribute("height", barHeight * data.shares.length + 4);
  data.shares.forEach((entry, index) => {
    const row = make(shares, "g", {transform: "translate(0," + (barHeight * index) + ")"});
    make(row, "text", {x: 4, y: barHeight - 5}, entry.label);
    make(row, "rect", {class: "share-bar", "data-task": entry.id, x: labelWidth, y: 3,
                       width: Math.max(barWidth * entry.share, 0.5), height: barHeight - 6,
                       fill: entry.id === 0 ? "#BBBBBB" : data.runColour});
    make(row, "text", {x: labelWidth + barWidth * entry.share + 6, y: barHeight - 5},
         (entry.share * 100).toFixed(2) + " %");
  });
  document.body.setAttribute("data-drawn", "yes");
})();
</script>
</body>
</html>
)PAGE";

} // namespace

std::string TimelineHtml(const Trace& trace, const TraceSummary& summary) {
    Json tasks = Json::array();
    for (const TaskFigures& task : summary.tasks) {
        tasks.push_back({{"id", task.id}, {"name", JsonText(task.name)}});
    }
    Json runs = Json::array();
    for (const RunSpan& run : RunsOf(trace)) {
        if (run.task != kNoTask) {
            runs.push_back({{"task", run.task},
                            {"start", run.startNs - trace.startNs},
                            {"end", run.endNs - trace.startNs}});
        }
    }
    Json waits = Json::array();
    for (const WaitSpan& wait : WaitsOf(trace)) {
        waits.push_back({{"task", wait.task},
                         {"cause", JsonText(wait.cause)},
                         {"start", wait.startNs - trace.startNs},
                         {"end", wait.endNs - trace.startNs}});
    }
    Json shares = Json::array();
    for (const TaskFigures& task : summary.tasks) {
        shares.push_back({{"id", task.id},
                          {"label", JsonText(std::to_string(task.id) + " " + task.name)},
                          {"share", task.share}});
    }
    shares.push_back({{"id", kNoTask}, {"label", "(no task)"}, {"share", summary.idle.share}});
    Json data{{"program", JsonText(trace.program)},
              {"tracedNs", summary.tracedNs},
              {"sampled", summary.sampled},
              {"resolution", ResolutionText(trace.resolutionNs)},
              {"runColour", CssColour(trace.runColour)},
              {"tasks", tasks},
              {"runs", runs},
              {"waits", waits},
              {"shares", shares}};
    std::string json = data.dump(-1, ' ', true);
    // Inside a script element no '<' may start a tag or a comment: only
    // strings can hold one, where \u003c means the same.
    for (size_t at = json.find('<'); at != std::string::npos; at = json.find('<', at)) {
        json.replace(at, 1, "\\u003c");
    }
    std::string page = kPage;
    page.replace(page.find(kDataMark), std::string(kDataMark).size(), json);
    return page;
}
