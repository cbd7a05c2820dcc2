/*
 * Initialises the plug-in's application object in the constructor, lets Start tie the host session
 * to a target and run the handshake through BootDll, and winds both down in the destructor.
 */
#include "linked_plugin.h"

#include "shell/boot_dll.h"
#include "shell/corvane_app.h"

LinkedPlugin::LinkedPlugin() {
    theApp.InitInstance();
}

LinkedPlugin::~LinkedPlugin() {
    // The views close while the application object is still initialised, so ExitInstance has to
    // come after this.
    session_.CloseAll();
    theApp.ExitInstance();
    // The records and the main window die with the session; the next
    // handshake hands over new ones.
    BootDll(boot_code::kHostApi, nullptr);
    theApp.m_pMainWnd = nullptr;
}

bool LinkedPlugin::Start(TargetServices& target, const std::string& device, TextForm form) {
    std::string error;
    started_ = session_.Start(error);
    if (!started_) {
        return false;
    }
    session_.Records().SetTextForm(form);
    session_.SetDeviceName(device);
    session_.SetLogging(false);
    session_.SetTarget(&target);
    HandshakeResult result = session_.Handshake(&BootDll);
    return result.serviceRecordReply == kBootOk && result.contextRecordReply == kBootOk;
}

void LinkedPlugin::Reregister() {
    if (started_) {
        session_.Handshake(&BootDll);
    }
}
