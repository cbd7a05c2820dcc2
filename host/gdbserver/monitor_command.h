// "monitor corvane [VIEW]" in a debugger: the server's own monitor commands.
// "corvane" alone lists the views; "corvane VIEW" names one by its menu
// label, as --view does (with or without the '&', in any case, in quotes or
// not, with any spaces between its words). "help" lists the server's commands
// before the target's own. The text goes back as console output ('O'
// packets) before the final "OK"; any other monitor command belongs to the
// target.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct MonitorRequest {
    enum Kind { kNotOurs, kList, kView, kHelp } kind = kNotOurs;
    std::string label; // kView: as the user wrote it, without quotes and with single spaces
};
// The command text of "qRcmd,HEX", decoded.
MonitorRequest ParseMonitorCommand(const std::string& command);

// The answer to "corvane" alone, from the list of the views' names.
std::string ViewListText(const std::string& names);
// The server's part of the answer to "help".
std::string HelpText();
// The one line that answers an unknown view.
std::string UnknownViewText(const std::string& wanted, const std::string& names);

// `text` as console output packets ("O" and hex digits) of at most
// `maxPayload` bytes each.
std::vector<std::string> ConsoleOutputPackets(const std::string& text, size_t maxPayload);
// The bytes of hex digits in pairs; false when `hex` is not such digits.
bool DecodeHex(const std::string& hex, std::string& bytes);
std::string EncodeHex(const std::string& bytes);
