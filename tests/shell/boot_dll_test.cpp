/*
 * Drives BootDll, the entry point through which a host hands over its records, and checks the
 * reply code together with the global state it leaves behind. Code 1 takes a service record and
 * code 3 a context record, while the other codes tried here only answer with a number. The results
 * are read from hostApi, hostContext and theApp, which outlive a single test, so the fixture
 * resets them around each one. Where a real window and device name are needed, an InProcessHost
 * supplies the context record.
 */
#include "support/in_process_host.h"

#include "shell/corvane_app.h"

#include <cstring>
#include <vector>

namespace {

class BootDllTest : public ::testing::Test {
protected:
    // The flag discovered starts out true so that a test can see whether a call clears it.
    void SetUp() override {
        hostApi = nullptr;
        hostContext = nullptr;
        theApp.Kernel().isCortexM = false;
        theApp.Kernel().discovered = true;
    }
    // A context call leaves the main window pointing at the window of the test's local host, which
    // is gone once the test body ends.
    void TearDown() override { theApp.m_pMainWnd = nullptr; }
};

// The claimed size goes into the first four bytes, while the buffer stays 2864 bytes long whatever
// it claims.
std::vector<uint8_t> ServiceRecordOfSize(uint32_t size) {
    std::vector<uint8_t> record(2864, 0);
    std::memcpy(record.data(), &size, sizeof size);
    return record;
}

TEST_F(BootDllTest, ServiceRecordSizeDecidesTheReplyAndThePointerIsKeptEitherWay) {
    struct Case {
        uint32_t recordSize;
        int32_t reply;
    };
    // Only an exact match is accepted: one byte less or more gets -2, just as zero does.
    for (Case c : {Case{2864, 1}, Case{2863, -2}, Case{0, -2}, Case{2865, -2}}) {
        std::vector<uint8_t> record = ServiceRecordOfSize(c.recordSize);
        // Without this reset a pointer left by the previous round could satisfy the check below,
        // since a new buffer may get the same address.
        hostApi = nullptr;
        EXPECT_EQ(BootDll(1, record.data()), c.reply) << "recordSize " << c.recordSize;
        EXPECT_EQ(hostApi, record.data()) << "recordSize " << c.recordSize;
        EXPECT_EQ(theApp.Kernel().Host().Record(), record.data());
    }
}

TEST_F(BootDllTest, NullServiceRecordIsRefusedAndStored) {
    std::vector<uint8_t> record = ServiceRecordOfSize(2864);
    // Starts from a non-null pointer, so the null found afterwards must have been stored by the
    // call.
    hostApi = record.data();
    EXPECT_EQ(BootDll(1, nullptr), -2);
    EXPECT_EQ(hostApi, nullptr);
    EXPECT_EQ(theApp.Kernel().Host().Record(), nullptr);
}

TEST_F(BootDllTest, OtherCodesAnswerWithoutChangingAnything) {
    std::vector<uint8_t> record = ServiceRecordOfSize(2864);
    struct Case {
        uint32_t code;
        int32_t reply;
    };
    // A valid record goes along with every code, so the null pointers below show that these codes
    // ignore it.
    for (Case c : {Case{2, 1}, Case{4, 1}, Case{0, 0}, Case{5, 0}, Case{0xFFFFFFFFu, 0}}) {
        EXPECT_EQ(BootDll(c.code, record.data()), c.reply) << "code " << c.code;
        EXPECT_EQ(hostApi, nullptr) << "code " << c.code;
        EXPECT_EQ(hostContext, nullptr) << "code " << c.code;
        EXPECT_TRUE(theApp.Kernel().discovered) << "code " << c.code;
    }
}

TEST_F(BootDllTest, ContextRecordDecidesCortexMBySubstringWithCase) {
    struct Case {
        const char* device;
        bool cortexM;
    };
    const Case cases[] = {
        {"Cortex-M3", true},
        {"STM32F407 (ARM Cortex-M4)", true},
        {"NXP LPC1768 Cortex-M", true},
        {"cortex-m3", false},
        {"CORTEX-M0", false},
        {"ARM926EJ-S", false},
        {"Cortex-A9", false},
        {"", false},
    };
    for (const Case& c : cases) {
        InProcessHost host(c.device);
        ASSERT_TRUE(host.Created());
        // Each round clears the flag, so it has to be set again to show that the next one does
        // too.
        theApp.Kernel().discovered = true;
        EXPECT_EQ(BootDll(3, host.Records().ContextRecord()), 1) << c.device;
        EXPECT_EQ(theApp.Kernel().isCortexM, c.cortexM) << c.device;
        EXPECT_FALSE(theApp.Kernel().discovered) << c.device;
        EXPECT_EQ(hostContext, host.Records().ContextRecord());
        EXPECT_EQ(theApp.GetMainWnd(), host.Window().Object().Address());
    }
}

TEST_F(BootDllTest, SecondContextRecordRecomputesCortexM) {
    InProcessHost host("Cortex-M7");
    ASSERT_EQ(BootDll(3, host.Records().ContextRecord()), 1);
    EXPECT_TRUE(theApp.Kernel().isCortexM);
    // The record keeps its address and only the name changes, so the flag must be worked out on
    // each call and not just once.
    host.Records().SetDeviceName("RX62N");
    ASSERT_EQ(BootDll(3, host.Records().ContextRecord()), 1);
    EXPECT_FALSE(theApp.Kernel().isCortexM);
}

TEST_F(BootDllTest, NullContextRecordIsRefusedAndChangesNothing) {
    theApp.Kernel().isCortexM = true;
    EXPECT_EQ(BootDll(3, nullptr), 0);
    EXPECT_EQ(hostContext, nullptr);
    EXPECT_TRUE(theApp.Kernel().isCortexM);
    EXPECT_TRUE(theApp.Kernel().discovered);
}

TEST_F(BootDllTest, ContextWithoutFrameRecordInstallsNoMainWindow) {
    // A zeroed record has no device name and no frame, yet the call still answers 1.
    std::vector<uint8_t> context(7652, 0);
    EXPECT_EQ(BootDll(3, context.data()), 1);
    EXPECT_FALSE(theApp.Kernel().isCortexM);
    EXPECT_EQ(theApp.GetMainWnd(), nullptr);
}

} // namespace
