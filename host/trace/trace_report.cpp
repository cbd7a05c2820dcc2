#include "trace_report.h"

#include "json_output.h"
#include "panes/pane_render.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

using Json = nlohmann::ordered_json;

constexpr double kPercent = 100.0;
constexpr double kNsPerMsShown = 1e6;
constexpr double kUsPerMs = 1000.0;
constexpr char kNoTaskRow[] = "(no task)";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

double Ms(uint64_t ns) {
    return static_cast<double>(ns) / kNsPerMsShown;
}

// Target time traced per wall second.
double Speed(const Trace& trace, const TraceSummary& summary) {
    return trace.cost.wallMs <= 0 ? 0 : Ms(summary.tracedNs) / trace.cost.wallMs;
}

std::string Row(const TaskFigures& figures, const std::string& id, const std::string& name,
                size_t nameWidth) {
    std::string line = Format("  %-5s %-*s %6.2f %% %6u %12.3f %12.3f", id.c_str(),
                              static_cast<int>(nameWidth), name.c_str(), figures.share * kPercent,
                              figures.runs, Ms(figures.longestNs), Ms(figures.MeanNs()));
    return line + "\n";
}

std::string PerSecondRow(const TaskFigures& figures, const std::string& id, const std::string& raw,
                         size_t nameWidth) {
    std::string name = Printable(raw);
    std::string line = Format("  %-5s %-*s", id.c_str(), static_cast<int>(nameWidth), name.c_str());
    for (double share : figures.perSecond) {
        line += Format(" %7.2f", share * kPercent);
    }
    return line + "\n";
}

Json Figures(const TaskFigures& figures) {
    Json json;
    if (figures.id != kNoTask) {
        json["id"] = figures.id;
        json["name"] = JsonText(figures.name);
    }
    json["share"] = figures.share;
    json["perSecond"] = figures.perSecond;
    json["runNs"] = figures.runNs;
    json["runs"] = figures.runs;
    json["longestRunNs"] = figures.longestNs;
    json["meanRunNs"] = figures.MeanNs();
    return json;
}

} // namespace

std::string ResolutionText(double ns) {
    return ns < kNsPerMsShown ? Format("%.0f ns", ns) : Format("%.3f ms", ns / kNsPerMsShown);
}

std::string SummaryText(const Trace& trace, const TraceSummary& summary) {
    size_t nameWidth = std::string(kNoTaskRow).size();
    for (const TaskFigures& task : summary.tasks) {
        nameWidth = std::max(nameWidth, task.name.size());
    }
    std::string text = Format(
        "traced %.3f ms of target time: %s, %u switches; times to %s\n", Ms(summary.tracedNs),
        summary.sampled ? "SAMPLED (a stop every sample interval; shares are estimates, short runs missed)"
                        : "every task switch",
        summary.switches, ResolutionText(trace.resolutionNs).c_str());
    text += Format("  %-5s %-*s %8s %6s %12s %12s\n", "ID", static_cast<int>(nameWidth), "Task", "CPU",
                   "Runs", "Longest ms", "Mean ms");
    for (const TaskFigures& task : summary.tasks) {
        text += Row(task, std::to_string(task.id), task.name, nameWidth);
    }
    text += Row(summary.idle, "-", kNoTaskRow, nameWidth);

    text += "CPU share per second of target time (%):\n";
    std::string header = Format("  %-5s %-*s", "ID", static_cast<int>(nameWidth), "Task");
    for (size_t second = 0; second < summary.idle.perSecond.size(); ++second) {
        // A last second the trace covers in part is headed by its length.
        uint64_t left = summary.tracedNs - second * kNsPerSecond;
        if (left >= kNsPerSecond) {
            header += Format(" %6zus", second + 1);
        } else {
            header +=
                left >= kNsPerMs ? Format(" %5.0fms", Ms(left)) : Format(" %5.0fus", Ms(left) * kUsPerMs);
        }
    }
    text += header + "\n";
    for (const TaskFigures& task : summary.tasks) {
        text += PerSecondRow(task, std::to_string(task.id), task.name, nameWidth);
    }
    text += PerSecondRow(summary.idle, "-", kNoTaskRow, nameWidth);

    const TraceCost& cost = trace.cost;
    double stops = cost.stops == 0 ? 1 : static_cast<double>(cost.stops);
    text +=
        Format("cost: %lu stops, %lu requests to the target (%.1f a stop), %.2f ms a stop; "
               "%.3f s of target time traced per wall second\n",
               cost.stops, cost.requests, cost.requests / stops, cost.wallMs / stops, Speed(trace, summary));
    return text;
}

std::string SummaryJson(const Trace& trace, const TraceSummary& summary) {
    Json tasks = Json::array();
    for (const TaskFigures& task : summary.tasks) {
        tasks.push_back(Figures(task));
    }
    const TraceCost& cost = trace.cost;
    Json json{{"program", JsonText(trace.program)},
              {"sampled", summary.sampled},
              {"tracedNs", summary.tracedNs},
              {"switches", summary.switches},
              {"resolutionNs", trace.resolutionNs},
              {"tasks", tasks},
              {"noTask", Figures(summary.idle)},
              {"cost",
               {{"stops", cost.stops},
                {"requests", cost.requests},
                {"wallMs", cost.wallMs},
                {"targetSecondsPerWallSecond", Speed(trace, summary)}}}};
    return json.dump(-1, ' ', true) + "\n";
}
