// The stand-in host wired to the plug-in's code linked into the test program:
// records, a real main window, and BootDll called directly.
#pragma once

#include "shell/boot_dll.h"
#include "standin/handshake.h"
#include "standin/host_records.h"
#include "standin/main_window.h"

#include <gtest/gtest.h>

class InProcessHost {
public:
    explicit InProcessHost(const std::string& device = "STM32F407 (ARM Cortex-M4)") {
        std::string error;
        created_ = mainWindow_.Create(error);
        records_.SetDeviceName(device);
        records_.SetMainWindowObject(mainWindow_.Object().Address());
    }

    bool Created() const { return created_; }
    HostRecords& Records() { return records_; }
    MainWindow& Window() { return mainWindow_; }

    HandshakeResult Handshake() { return PerformHandshake(&BootDll, records_, mainWindow_); }

private:
    bool created_ = false;
    MainWindow mainWindow_;
    HostRecords records_;
};
