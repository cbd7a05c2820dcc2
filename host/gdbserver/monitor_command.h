// "monitor corvane [json|dump] [VIEW|FILE]" in a debugger: the server's own monitor
// commands. "corvane" alone lists the views; "corvane VIEW" names one by its
// menu label, as --view does (with or without the '&', in any case), or one
// of corvane-host's own; "corvane json VIEW" gives it as one line of JSON,
// for a program that drives the debugger; "corvane dump FILE" saves the stop
// as a dump. A view's label may be in quotes, with any spaces between its
// words. "help" lists these commands before the target's own. The text goes
// back as console output ('O' packets) before the final "OK"; any other
// monitor command belongs to the target.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct MonitorRequest {
    enum Kind { kNotOurs, kList, kView, kJson, kDump, kHelp } kind = kNotOurs;
    // kView, kJson: as the user wrote it, without quotes and with single
    // spaces (kJson: empty when none was); kDump: the file's name
    std::string label;
};
// The command text of "qRcmd,HEX", decoded.
MonitorRequest ParseMonitorCommand(const std::string& command);

// The answer to "corvane" alone, from the lists of the plug-in's views' and
// corvane-host's views' names.
std::string ViewListText(const std::string& pluginNames, const std::string& hostNames);
// The server's part of the answer to "help", before the target's.
std::string HelpText();
// The one line that answers an unknown view.
std::string UnknownViewText(const std::string& wanted, const std::string& names);

// Whether a dump the debugger names may be written as `name`: a plain file
// name (letters, digits, '.', '_', '-' and '+', not beginning with '.' or '-')
// in corvane-host's working folder, so that a debugger (which may be another
// user's, or another machine's) picks no folder and no special file.
bool IsPlainFileName(const std::string& name);
// The line that refuses a name that is not.
std::string DumpNameText(const std::string& name);

// `text` as console output packets ("O" and hex digits) of at most
// `maxPayload` bytes each.
std::vector<std::string> ConsoleOutputPackets(const std::string& text, size_t maxPayload);
