// How packets change on their way through the server: the target knows only
// its own thread, the debugger only the tasks (and the processor's own
// thread). Stop replies name the thread that runs; a resume names no thread,
// since continue and step always act on the processor itself.
#pragma once

#include <cstdint>
#include <string>

// A thread id as the debugger writes it: "0" (any thread), "-1" (all), a hex
// number, or "pPID.TID" / "pPID" of the multiprocess form.
struct ThreadId {
    enum Kind { kAny, kAll, kOne, kBad } kind = kBad;
    uint32_t id = 0;
};
ThreadId ParseThreadId(const std::string& text);
// A thread id as a reply writes it (hex, lower case).
std::string ThreadIdText(uint32_t id);

// Whether `reply` is a stop reply with a signal ("Sxx" or "Txx...").
bool IsSignalStop(const std::string& reply);
// A stop reply naming `thread`: "Sxx" and "Txx..." become "Txxthread:ID;..."
// with the target's own "thread:" pair replaced; other replies are returned
// unchanged.
std::string NameStopThread(const std::string& reply, uint32_t thread);
// The signal number of a stop reply, or -1.
int StopSignal(const std::string& reply);
// The stop reply with signal `signal` instead of its own.
std::string WithSignal(const std::string& reply, int signal);

// A resume request as the target gets it: "vCont;ACTION[:TID];..." becomes
// its first action without a thread ("vCont;s:5;c" -> "vCont;s"); 'c', 's',
// 'C' and 'S' pass unchanged.
std::string ResumeForTarget(const std::string& request);
// Whether `request` lets the target run (continue, step, vCont with actions).
bool IsResume(const std::string& request);
// Whether the resume steps: 's', 'S', or a vCont whose first action is a
// step or a range step.
bool IsStep(const std::string& request);
// The thread a vCont's step names ("vCont;s:5;c": 5); kAll when it names
// none, or for 's' and 'S' (which step the thread 'Hc' named).
ThreadId SteppedThread(const std::string& request);
// Console output from the target ("O" and hex digits), not an "OK".
bool IsConsoleOutput(const std::string& reply);
