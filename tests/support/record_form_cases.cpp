/*
 * Builds a table of cases that alter a text field of the host's records or of a simulated kernel,
 * and runs one case against a plug-in library loaded from disk. RecordFormCases returns the cases
 * as closures. RunRecordFormCase makes a new world and session, lays the fields out in the chosen
 * form, lets the closure alter them, and then loads the library and runs the handshake. The
 * outcome is read from the first row of the Tasks pane.
 */
#include "record_form_cases.h"

#include "session/host_session.h"
#include "standin/plugin_loader.h"

#include <cstdio>

namespace {

// Holds the text Cortex-M, so the member cases, which leave the device name alone, expect a
// Cortex-M part.
constexpr char kDevice[] = "STM32F103 (ARM Cortex-M3)";
constexpr char kTcb[] = "_kernel_tcb";
// The task has no saved context and the stack pointer register lies outside
// its stack: a Cortex-M target shows the main stack's word instead.
constexpr uint32_t kMainStackWord = 0x2001F000;
// Differs from kMainStackWord, so the pane's stack pointer column tells which of the two was
// shown.
constexpr uint32_t kStackPointerOutside = 0x2001FF00;
constexpr size_t kIdColumn = 0;
constexpr size_t kStackPointerColumn = 9;

// Lowest byte first, as a 32-bit pointer lies in a little-endian record: 0x20001234 becomes 34 12
// 00 20. The upper half of a 64-bit address is dropped, so the memory pointed to has to lie below
// 4 GiB.
std::vector<uint8_t> PointerBytes(const void* pointer) {
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
    return {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
}

std::string Hex8(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%.8X", value);
    return text;
}

KernelImageConfig Config() {
    KernelImageConfig config;
    config.mainStackTop = kMainStackWord;
    return config;
}

RecordFormCase Device(const std::string& device, bool cortexM) {
    // The title takes at most 40 characters of the name, while the closure keeps a copy of all of
    // it. Discovery is expected whatever the device is called, hence the fixed true.
    return {"device \"" + device.substr(0, 40) + (device.size() > 40 ? "...\"" : "\""),
            [device](RecordFormWorld& world) { world.records->SetDeviceName(device); }, cortexM, true};
}

RecordFormCase DeviceBytes(const std::string& name,
                           std::function<std::vector<uint8_t>(RecordFormWorld&)> bytes, bool cortexM) {
    // The bytes are made when the case runs, since a pointer into the guarded page can be had only
    // once that case's world exists.
    return {name, [bytes](RecordFormWorld& world) { world.records->SetDeviceNameBytes(bytes(world)); },
            cortexM, true};
}

// A member of the task control block or (`structure`) another kernel structure.
RecordFormCase Renamed(const std::string& member, const std::string& name, bool discovered,
                       TypeRef (KernelImage::*structure)() const = &KernelImage::TcbStruct) {
    // Cortex-M is fixed at true here; Matches ignores it when the case expects no discovery.
    return {"member " + member + " named \"" + name + "\"",
            [member, name, structure](RecordFormWorld& world) {
                world.target.Symbols().RenameMember((world.image.*structure)(), member, name);
            },
            true, discovered};
}

RecordFormCase MemberBytes(const std::string& name,
                           std::function<std::vector<uint8_t>(RecordFormWorld&)> bytes, bool discovered) {
    return {name,
            [bytes](RecordFormWorld& world) {
                world.target.Symbols().SetMemberNameBytes(world.image.TcbStruct(), "msts", bytes(world));
            },
            true, discovered};
}

} // namespace

// The image is built on target, so target has to stay declared before image in the struct.
RecordFormWorld::RecordFormWorld() : image(target, Config()) {
    TaskSpec task;
    task.name = "Subject";
    image.AddTask(task);
    target.SetRegister("SP", kStackPointerOutside);
}

std::string RecordFormCase::Describe(const RecordFormResult& result) const {
    auto answer = [](bool cortex, bool found) {
        return std::string(found ? "discovered" : "not discovered") + (found && cortex ? ", Cortex-M" : "");
    };
    return "expected " + answer(cortexM, discovered) + ", got " + answer(result.cortexM, result.discovered);
}

const char* TextFormName(TextForm form) {
    return form == TextForm::kInline ? "characters in the record" : "pointer";
}

std::vector<RecordFormCase> RecordFormCases() {
    // Eight characters short of the field, so that appending the eight of Cortex-M fills it
    // exactly.
    const std::string room(hostrec::kDeviceNameRoom - 8, 'x');
    return {
        Device("Cortex-M3", true),
        Device("STM32F407 (ARM Cortex-M4)", true),
        Device("NXP LPC1768 Cortex-M", true),
        Device("cortex-m3", false),
        Device("CORTEX-M0", false),
        Device("ARM926EJ-S", false),
        Device("Cortex-A9", false),
        Device("", false),
        Device(room + "Cortex-M", true), // fills the room: no NUL in the record
        DeviceBytes(
            "device field of 'X' without an end",
            [](RecordFormWorld&) { return std::vector<uint8_t>(hostrec::kDeviceNameRoom, 'X'); }, false),
        DeviceBytes(
            "device pointer into untouchable memory",
            [](RecordFormWorld& world) { return PointerBytes(world.page.Untouchable()); }, false),
        DeviceBytes(
            "device text running into untouchable memory",
            [](RecordFormWorld& world) { return PointerBytes(world.page.AtEnd("ARM Cortex-")); }, false),
        DeviceBytes(
            "device text holding the marker before untouchable memory",
            [](RecordFormWorld& world) { return PointerBytes(world.page.AtEnd("STM32 (Cortex-M3)")); }, true),

        {"every member as the image names it", [](RecordFormWorld&) {}, true, true},
        Renamed("msts", "MSTS", true),
        Renamed("msts", "Msts", true),
        Renamed("msts", "msts_", false),
        Renamed("msts", "mst", false),
        Renamed("msts", "xmsts", false),
        Renamed("msts", "", false),
        // Eleven characters fill the room without a NUL; the first ten are
        // those of a member looked up (ten fit with their NUL, as above).
        Renamed("tskpri_max", "tskpri_maxx", false, &KernelImage::CnstblStruct),
        MemberBytes(
            "member name of 'm' without an end",
            [](RecordFormWorld&) { return std::vector<uint8_t>(symrec::kMemberNameRoom, 'm'); }, false),
        MemberBytes(
            "member name pointer into untouchable memory",
            [](RecordFormWorld& world) { return PointerBytes(world.page.Untouchable()); }, false),
        MemberBytes(
            "member name running into untouchable memory",
            [](RecordFormWorld& world) { return PointerBytes(world.page.AtEnd("msts")); }, false),
        {"a wild member name passed on the way to the member",
         [](RecordFormWorld& world) {
             SymbolTable& symbols = world.target.Symbols();
             symbols.SetMemberNameBytes(world.image.TcbStruct(), "msts",
                                        PointerBytes(world.page.Untouchable()));
             // The member is added again under its right name at the same offset, so the search
             // succeeds if it gets past the entry whose name cannot be read.
             symbols.AddMember(world.image.TcbStruct(), "msts", world.image.MemberOffset(kTcb, "msts"), 1);
         },
         true, true},
    };
}

// True means that the case ran, not that it passed: the caller still has to compare the result
// with Matches.
bool RunRecordFormCase(const RecordFormCase& c, TextForm form, const std::string& pluginPath,
                       RecordFormResult& result, std::string& error) {
    RecordFormWorld world;
    if (!world.page.Ready()) {
        error = "no guarded page";
        return false;
    }
    HostSession session;
    if (!session.Start(error)) {
        return false;
    }
    session.SetTarget(&world.target);
    session.Records().SetTextForm(form);
    session.SetDeviceName(kDevice);
    world.target.Symbols().SetTextForm(form);
    world.records = &session.Records();
    // Comes after the forms and the default device name are set; run earlier, a device case would
    // have its bytes overwritten by SetDeviceName.
    c.prepare(world);

    PluginLibrary library;
    if (!library.Load(pluginPath, error)) {
        return false;
    }
    session.Handshake(library.BootDll());
    HostPane* tasks = session.Open("Tasks");
    // Both answers start as false, so a pane that does not open, has no rows or has too few
    // columns counts as not discovered.
    result = RecordFormResult{};
    if (tasks != nullptr) {
        const PaneSnapshot snapshot = session.Snapshot(*tasks);
        if (!snapshot.rows.empty() && snapshot.rows[0].size() > kStackPointerColumn) {
            result.discovered = snapshot.rows[0][kIdColumn].text == "1";
            result.cortexM = snapshot.rows[0][kStackPointerColumn].text == Hex8(kMainStackWord);
        }
    }
    // The panes are closed before Unload, while the plug-in's code is still mapped.
    session.CloseAll();
    library.Unload();
    return true;
}
