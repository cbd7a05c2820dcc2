/*
 * Parses a trace-event text and collects a message for each rule it breaks, going on after a fault
 * so that one run reports as many as it can. A first pass checks the events one by one and gathers
 * the well-formed complete events as slices per pid and tid. A second pass sorts each thread's
 * slices and walks them with a stack to find those that overlap without nesting.
 */
#include "trace_event_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

using Json = nlohmann::json;

// A slice in whole nanoseconds, as trace viewers keep times.
struct Slice {
    // The end is exclusive: a slice may start at the nanosecond where another ends.
    long long start;
    long long end;
};

constexpr double kNsPerUs = 1000;

// A number written as 1.0 parses as a float and is refused here, as is the text "1".
bool IsInteger(const Json& value) {
    return value.is_number_integer() || value.is_number_unsigned();
}

} // namespace

std::vector<std::string> CheckTraceEvents(const std::string& text) {
    std::vector<std::string> faults;
    // With exceptions turned off, malformed text gives a discarded value, which the next test
    // turns into a single fault.
    Json document = Json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("traceEvents") ||
        !document["traceEvents"].is_array()) {
        return {"not a JSON object with a traceEvents array"};
    }
    if (document.contains("displayTimeUnit") && document["displayTimeUnit"] != "ms" &&
        document["displayTimeUnit"] != "ns") {
        faults.push_back("displayTimeUnit is neither \"ms\" nor \"ns\"");
    }
    static const std::set<std::string> kMetadataNames = {
        "process_name", "process_labels", "process_sort_index", "thread_name", "thread_sort_index"};
    std::map<std::pair<long long, long long>, std::vector<Slice>> slices; // by (pid, tid)
    size_t index = 0;
    for (const Json& event : document["traceEvents"]) {
        std::string at = "event " + std::to_string(index++) + " " + event.dump() + ": ";
        if (!event.is_object() || !event.contains("ph") || !event["ph"].is_string() ||
            event["ph"].get<std::string>().size() != 1) {
            faults.push_back(at + "no one-letter ph");
            continue;
        }
        if (!event.contains("name") || !event["name"].is_string()) {
            faults.push_back(at + "no name");
        }
        // Unlike a missing name, this ends the event's checks, because the slices are keyed by
        // both numbers.
        if (!event.contains("pid") || !IsInteger(event["pid"]) || !event.contains("tid") ||
            !IsInteger(event["tid"])) {
            faults.push_back(at + "pid or tid missing or not an integer");
            continue;
        }
        char phase = event["ph"].get<std::string>()[0];
        bool timed = event.contains("ts") && event["ts"].is_number() && event["ts"].get<double>() >= 0;
        switch (phase) {
        case 'X':
            if (!timed || !event.contains("dur") || !event["dur"].is_number() ||
                event["dur"].get<double>() < 0) {
                faults.push_back(at + "a complete event needs ts and dur, neither negative");
            } else {
                // Whole nanoseconds keep the later comparisons exact: ts 3.5 and dur 2 become 3500
                // to 5500.
                long long start = std::llround(event["ts"].get<double>() * kNsPerUs);
                slices[{event["pid"].get<long long>(), event["tid"].get<long long>()}].push_back(
                    {start, start + std::llround(event["dur"].get<double>() * kNsPerUs)});
            }
            break;
        case 'C': {
            const Json* args = event.contains("args") ? &event["args"] : nullptr;
            // Empty args are refused explicitly, since all_of is true for no elements.
            bool numeric =
                args != nullptr && args->is_object() && !args->empty() &&
                std::all_of(args->begin(), args->end(), [](const Json& v) { return v.is_number(); });
            if (!timed || !numeric) {
                faults.push_back(at + "a counter event needs ts and args of numbers");
            }
            break;
        }
        case 'M': {
            std::string name = event.value("name", "");
            // The argument follows from the name: thread_name needs name, thread_sort_index needs
            // sort_index, and the rest fall to labels. An undocumented task_name also maps to
            // name, and is refused by the set of names instead.
            const char* needed =
                name.size() > 5 && name.compare(name.size() - 5, 5, "_name") == 0
                    ? "name"
                    : (name.find("sort_index") != std::string::npos ? "sort_index" : "labels");
            bool documented = kMetadataNames.count(name) != 0;
            bool hasArg =
                event.contains("args") && event["args"].is_object() && event["args"].contains(needed);
            if (!documented || !hasArg) {
                faults.push_back(at + "a metadata event of an undocumented name or without its argument");
            } else if (std::string(needed) == "name" && !event["args"]["name"].is_string()) {
                faults.push_back(at + "a name that is not a string");
            } else if (std::string(needed) == "sort_index" && !IsInteger(event["args"]["sort_index"])) {
                faults.push_back(at + "a sort_index that is not an integer");
            }
            break;
        }
        default:
            faults.push_back(at + "a phase this trace has no use for");
        }
    }
    for (auto& [thread, list] : slices) {
        // At equal starts the longer slice comes first and so counts as the outer one: 0 to 10
        // before 0 to 4 is nesting, while the reverse order would be reported.
        std::sort(list.begin(), list.end(), [](const Slice& a, const Slice& b) {
            return a.start != b.start ? a.start < b.start : a.end > b.end;
        });
        std::vector<Slice> open;
        for (const Slice& slice : list) {
            // Slices that are over by this start can no longer enclose anything, which leaves the
            // innermost running one on top.
            while (!open.empty() && open.back().end <= slice.start) {
                open.pop_back();
            }
            // Starting inside the innermost open slice but ending after it is a partial overlap,
            // such as 1000 to 6000 and then 3000 to 8000. An equal end still nests.
            if (!open.empty() && slice.end > open.back().end) {
                faults.push_back("thread " + std::to_string(thread.second) + ": a slice at " +
                                 std::to_string(slice.start) + " ns overlaps another in part");
            }
            open.push_back(slice);
        }
    }
    return faults;
}
