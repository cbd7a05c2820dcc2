#include "monitor_packets.h"

#include "monitor_command.h"
#include "panes/pane_json.h"
#include "server_replies.h"

std::string MonitorPackets::ViewText(const std::string& label, bool json) {
    std::optional<DashboardPane> pane = views_.Pane(label);
    if (!pane) {
        return UnknownViewText(label, views_.Names());
    }
    return json ? JsonLine(PaneJson(pane->snapshot, pane->title)) + "\n"
                : PaneText(*pane, kDefaultLineWidth, false);
}

Handled MonitorPackets::Monitor(const std::string& packet) {
    std::string command;
    if (!DecodeHex(packet.substr(packet.find(',') + 1), command)) {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    MonitorRequest request = ParseMonitorCommand(command);
    std::string text;
    switch (request.kind) {
    case MonitorRequest::kNotOurs:
        target_.ForwardChange(packet);
        return Handled::kConsumed;
    case MonitorRequest::kList:
        text = ViewListText(views_.PluginNames(), HostViewNames());
        break;
    case MonitorRequest::kView:
    case MonitorRequest::kJson: // "corvane json" alone: which views there are
        text = request.label.empty() ? ViewListText(views_.PluginNames(), HostViewNames())
                                     : ViewText(request.label, request.kind == MonitorRequest::kJson);
        break;
    }
    for (const std::string& output : ConsoleOutputPackets(text, debugger_.PacketSize())) {
        debugger_.Reply(output);
    }
    debugger_.Reply(server_reply::kOk);
    return Handled::kConsumed;
}
