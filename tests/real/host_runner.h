// Runs the built corvane-host (or another program) with an argument list (no shell in between),
// collecting its standard output and error, killed if it outlives a bound.
#pragma once

#include <string>
#include <vector>

struct HostRun {
    int status = -1; // exit status; -1 when it did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
    double seconds = 0;
    long maxResidentKb = 0; // the most memory the program held at once
};

// With `interruptAfter`, sends SIGINT (Ctrl-C) once standard output holds that text.
HostRun RunCorvaneHost(const std::vector<std::string>& args, unsigned limitSeconds,
                       const std::string& interruptAfter = "");
// The same for any program (`path` and its arguments).
HostRun RunProgram(const std::string& path, const std::vector<std::string>& args, unsigned limitSeconds,
                   const std::string& interruptAfter = "");

// The lines of `text` that hold every one of `words`.
std::vector<std::string> LinesWith(const std::string& text, const std::vector<std::string>& words);
