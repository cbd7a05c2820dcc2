/*
 * Saves the current stop in a fixed order: registers, refreshed views, captured memory, and the
 * file last. The overload for a target source wraps it in a DumpSubject and passes that to the
 * other one. `report` carries the reason on failure and the summary line on success.
 */
#include "save_dump.h"

#include "dump_capture.h"

#include <cstdio>

namespace {

constexpr double kKiB = 1024.0;

// One decimal: 1536 bytes read "1.5 KiB".
std::string Kib(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / kKiB);
    return text;
}

} // namespace

bool SaveStopDump(HostSession& session, TargetSource& target, const std::string& path, WriteMode mode,
                  std::string& report) {
    const ProgramFacts* program = target.Facts();
    if (program == nullptr) {
        report = "no dump: the target runs no program file";
        return false;
    }
    // The subject borrows the target's services and facts by reference, and is used only during
    // this call.
    DumpSubject subject{target.Services(), *program, [&target](StopRegisters& registers, std::string& error) {
                            return target.ReadStopRegisters(registers, error);
                        }};
    return SaveStopDump(session, subject, path, mode, report);
}

bool SaveStopDump(HostSession& session, const DumpSubject& subject, const std::string& path, WriteMode mode,
                  std::string& report) {
    StopRegisters registers;
    if (!subject.readRegisters(registers, report)) {
        report = "no dump: " + report;
        return false;
    }
    StopViews views = RefreshEveryView(session);
    CoreDump dump;
    CaptureSummary summary;
    if (!CaptureDump(subject.memory, subject.program, registers, views, dump, summary, report)) {
        report = "no dump: " + report;
        return false;
    }
    // The capture counts a failed read as refused bytes and still succeeds, so a target that broke
    // down is told apart only here, before a file is written.
    std::string failure = subject.memory.Failure();
    if (!failure.empty()) {
        report = "no dump: the target failed while it was read: " + failure;
        return false;
    }
    if (!WriteCoreDump(path, dump, mode, report)) {
        return false;
    }
    report = "saved to '" + path + "' (" + std::to_string(dump.threads.size()) + " threads, " +
             Kib(summary.bytes) + " of memory in " + std::to_string(dump.segments.size()) + " ranges" +
             (summary.refused == 0
                  ? ""
                  : ", " + std::to_string(summary.refused) + " bytes the target refused left out") +
             ")";
    return true;
}
