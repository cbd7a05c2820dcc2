// Fuzzes the GDB server's pieces with what a whole session
// (gdbserver_session_fuzzer) cannot hand them, and checks their promises: a
// target description of several documents (the input split at NUL bytes,
// includes answered by the documents that follow) gives a 'g' reply of the
// layout's size; Tasks pane texts of any shape give a thread table whose
// threads exist; any text goes out as console output packets within their
// bound that decode to the text; a stop reply names the thread asked for.
#include "gdbserver/monitor_command.h"
#include "gdbserver/packet_translation.h"
#include "rsp/rsp_text.h"
#include "threads/register_layout.h"
#include "threads/target_description.h"
#include "threads/thread_table.h"

#include "fuzz_input.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kThread = 0x1c;
constexpr size_t kConsolePayload = 64;
constexpr char kTasksColumns[][16] = {"ID", "Task", "Status", "Waiting Cause", "Stack Pointer"};
void Packets(const std::string& input) {
    std::string named = NameStopThread(input, kThread);
    Check(!IsSignalStop(input) || named.find("thread:" + ThreadIdText(kThread) + ";") == 3);
    std::string joined;
    for (const std::string& packet : ConsoleOutputPackets(input, kConsolePayload)) {
        Check(packet.size() <= kConsolePayload && IsConsoleOutput(packet));
        std::string part;
        Check(DecodeHex(packet.substr(1), part));
        joined += part;
    }
    Check(joined == input);
}

void Description(const std::string& input) {
    std::vector<std::string> documents = Split(input, '\0');
    size_t next = 1;
    std::vector<DescribedRegister> described =
        ReadDescription([&](const std::string& annex, std::string& text) {
            if (annex == target_description::kRoot) {
                text = documents[0];
                return true;
            }
            if (next >= documents.size()) {
                return false;
            }
            text = documents[next++];
            return true;
        });
    Check(described.size() <= target_description::kMaxRegisters);
    RegisterLayout layout = RegisterLayout::FromDescription(described);
    RebuiltRegisters known;
    known.Set("r0", 1);
    size_t bytes = 0;
    for (const RegisterSlot& slot : layout.Slots()) {
        bytes += slot.bytes;
    }
    Check(layout.AllRegisters(&known).size() == 2 * bytes);
    Check(layout.AllRegisters(nullptr).size() == 2 * bytes);
    layout.OneRegister(static_cast<unsigned>(input.size()), &known);
}

void TasksPane(const std::string& input) {
    PaneSnapshot pane;
    pane.hasTable = true;
    for (const char* title : kTasksColumns) {
        pane.columns.push_back({title, 1});
    }
    for (const std::string& line : Split(input, '\n')) {
        std::vector<CellView> row;
        for (const std::string& cell : Split(line, '\t')) {
            row.push_back(CellView{1, cell, std::nullopt});
        }
        pane.rows.push_back(row);
    }
    ThreadTable table = ThreadTable::FromTasksPane(pane);
    for (uint32_t id : table.Ids()) {
        Check(table.Exists(id));
        table.ExtraInfo(id);
    }
    Check(!table.Known() || table.Exists(table.Current()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    Packets(input);
    Description(input);
    TasksPane(input);
    return 0;
}
