#include "monitor_packets.h"

#include "dashboard.h"
#include "monitor_command.h"
#include "server_replies.h"

namespace {
constexpr char kDetached[] =
    "corvane: GDB is detached and the target runs on its own; attach to it first ('attach 1')\n";
} // namespace

std::string MonitorPackets::ViewText(const std::string& label, const std::string& names) {
    const RegisteredView* view = session_.FindView(label);
    HostPane* pane = view == nullptr ? nullptr : views_.Open(view->label);
    if (pane == nullptr) {
        return UnknownViewText(label, names);
    }
    return PaneText({WithoutAccessKey(view->label), views_.Fresh(*pane)}, kDefaultLineWidth, false);
}

void MonitorPackets::Say(const std::string& text) {
    for (const std::string& output : ConsoleOutputPackets(text, debugger_.PacketSize())) {
        debugger_.Reply(output);
    }
}

Handled MonitorPackets::Monitor(const std::string& packet) {
    std::string command;
    if (!DecodeHex(packet.substr(packet.find(',') + 1), command)) {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    MonitorRequest request = ParseMonitorCommand(command);
    const bool attached = attached_();
    std::string names = session_.ViewNames();
    switch (request.kind) {
    case MonitorRequest::kNotOurs:
        if (!attached) {
            Say(kDetached);
            break;
        }
        target_.ForwardChange(packet);
        return Handled::kConsumed;
    case MonitorRequest::kHelp:
        Say(HelpText());
        if (!attached) {
            Say(kDetached);
            break;
        }
        target_.ForwardChange(packet);
        return Handled::kConsumed;
    case MonitorRequest::kList:
        Say(ViewListText(names));
        break;
    case MonitorRequest::kView:
        Say(attached ? ViewText(request.label, names) : kDetached);
        break;
    }
    debugger_.Reply(server_reply::kOk);
    return Handled::kConsumed;
}
