#include "monitor_packets.h"

#include "dashboard.h"
#include "monitor_command.h"
#include "save_dump.h"
#include "server_replies.h"

#include <climits>
#include <unistd.h>

std::string MonitorPackets::ViewText(const std::string& label, const std::string& names) {
    const RegisteredView* view = session_.FindView(label);
    HostPane* pane = view == nullptr ? nullptr : views_.Open(view->label);
    if (pane == nullptr) {
        return UnknownViewText(label, names);
    }
    return PaneText({WithoutAccessKey(view->label), views_.Fresh(*pane)}, kDefaultLineWidth, false);
}

std::string MonitorPackets::DumpText(const std::string& name) {
    if (!IsPlainFileName(name)) {
        return DumpNameText(name);
    }
    char folder[PATH_MAX];
    std::string path = getcwd(folder, sizeof folder) != nullptr ? std::string(folder) + "/" + name : name;
    DumpSubject subject{served_.Memory(), served_.Program(),
                        [this](StopRegisters& registers, std::string& error) {
                            return served_.ReadStopRegisters(registers, error);
                        },
                        [this] { return served_.Failure(); }};
    std::string report;
    SaveStopDump(session_, subject, path, WriteMode::kCreateNew, report);
    return "corvane: " + report + "\n";
}

Handled MonitorPackets::Monitor(const std::string& packet) {
    std::string command;
    if (!DecodeHex(packet.substr(packet.find(',') + 1), command)) {
        debugger_.Reply(server_reply::kError);
        return Handled::kConsumed;
    }
    MonitorRequest request = ParseMonitorCommand(command);
    std::string names = session_.ViewNames();
    std::string text;
    switch (request.kind) {
    case MonitorRequest::kNotOurs:
        target_.ForwardChange(packet);
        return Handled::kConsumed;
    case MonitorRequest::kList:
        text = ViewListText(names);
        break;
    case MonitorRequest::kView:
        text = ViewText(request.label, names);
        break;
    case MonitorRequest::kDump:
        text = DumpText(request.label);
        break;
    }
    for (const std::string& output : ConsoleOutputPackets(text, debugger_.PacketSize())) {
        debugger_.Reply(output);
    }
    debugger_.Reply(server_reply::kOk);
    return Handled::kConsumed;
}
