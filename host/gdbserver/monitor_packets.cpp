/*
 * Answers the debugger's monitor commands. Monitor decodes the packet, has it parsed, and then
 * either builds a text from the views or the dump, or hands the packet on to the target. Own
 * answers leave through Say as console output and are closed by one OK; a forwarded packet gets no
 * OK from here. Views and dumps need an attached debugger, while the lists and the help text
 * don't.
 */
#include "monitor_packets.h"

#include "monitor_command.h"
#include "panes/pane_json.h"
#include "rsp_text.h"
#include "save_dump.h"
#include "server_replies.h"
#include "target/target_source.h"

#include <climits>
#include <unistd.h>

namespace {
constexpr char kDetached[] =
    "corvane: GDB is detached and the target runs on its own; attach to it first ('attach 1')\n";
} // namespace

std::string MonitorPackets::ViewText(const std::string& label, bool json) {
    std::optional<DashboardPane> pane = views_.Pane(label);
    if (!pane) {
        return UnknownViewText(label, views_.Names());
    }
    if (json) {
        Json line = PaneJson(pane->snapshot, pane->title);
        // The member is there only when reads were refused, so a reader of the JSON has to take
        // its absence as zero.
        if (pane->refusedReads != 0) {
            line["refusedReads"] = pane->refusedReads;
        }
        return JsonLine(line) + "\n";
    }
    std::string text = PaneText(*pane, kDefaultLineWidth, false);
    return pane->refusedReads == 0 ? text : text + "corvane: " + RefusedReadsText(pane->refusedReads) + "\n";
}

std::string MonitorPackets::DumpText(const std::string& name) {
    if (!IsPlainFileName(name)) {
        return DumpNameText(name);
    }
    char folder[PATH_MAX];
    // If the working folder can't be told, the bare name is used, which the system resolves
    // against that same folder.
    std::string path = getcwd(folder, sizeof folder) != nullptr ? std::string(folder) + "/" + name : name;
    DumpSubject subject{served_.Memory(), served_.Program(),
                        [this](StopRegisters& registers, std::string& error) {
                            return served_.ReadStopRegisters(registers, error);
                        }};
    std::string report;
    SaveStopDump(session_, subject, path, WriteMode::kCreateNew, report);
    // What the debugger reads comes from `report` alone, whatever became of the save.
    return "corvane: " + report + "\n";
}

void MonitorPackets::Say(const std::string& text) {
    for (const std::string& output : ConsoleOutputPackets(text, debugger_.PacketSize())) {
        debugger_.Reply(output);
    }
}

Handled MonitorPackets::Monitor(const std::string& packet) {
    std::string command;
    // The hex digits start after the first comma; with no comma, npos + 1 wraps to 0 and the whole
    // packet is decoded.
    if (!DecodeHex(packet.substr(packet.find(',') + 1), command)) {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    MonitorRequest request = ParseMonitorCommand(command);
    const bool attached = attached_();
    std::string text;
    switch (request.kind) {
    case MonitorRequest::kNotOurs:
        if (!attached) {
            text = kDetached;
            break;
        }
        // The packet goes on as it came, still in hex, and returning here skips the closing OK
        // below.
        target_.ForwardChange(packet);
        return Handled::kConsumed;
    case MonitorRequest::kHelp:
        // Sent before forwarding, so that these lines stand above the target's own help; when
        // detached, the notice and the OK follow instead.
        Say(HelpText());
        if (!attached) {
            text = kDetached;
            break;
        }
        target_.ForwardChange(packet);
        return Handled::kConsumed;
    case MonitorRequest::kList:
        text = ViewListText(views_.PluginNames(), HostViewNames());
        break;
    case MonitorRequest::kView:
    case MonitorRequest::kJson: // "corvane json" alone: which views there are
        // An empty label is tested before the attachment, so "corvane json" or a pair of empty
        // quotes lists the views even when detached.
        text = request.label.empty() ? ViewListText(views_.PluginNames(), HostViewNames())
               : !attached           ? kDetached
                                     : ViewText(request.label, request.kind == MonitorRequest::kJson);
        break;
    case MonitorRequest::kDump:
        text = attached ? DumpText(request.label) : kDetached;
        break;
    }
    Say(text);
    // Has to follow the text: the OK ends the command for the debugger.
    debugger_.Reply(server_reply::kOk);
    return Handled::kConsumed;
}
