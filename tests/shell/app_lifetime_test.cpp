#include "shell/corvane_app.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AppLifetime, InitInstanceZeroesVersionAndSizes) {
    KernelLayout& layout = theApp.Kernel().layout;
    std::memset(layout.kernelVer, 0xAB, sizeof layout.kernelVer);
    layout.idSize = layout.relTimeSize = layout.flgPtnSize = layout.waitQueueEntrySize = 7;

    EXPECT_TRUE(theApp.InitInstance());

    EXPECT_EQ(theApp.menuRoot, nullptr);
    for (uint8_t byte : layout.kernelVer) {
        EXPECT_EQ(byte, 0);
    }
    EXPECT_EQ(layout.idSize, 0);
    EXPECT_EQ(layout.relTimeSize, 0);
    EXPECT_EQ(layout.flgPtnSize, 0);
    EXPECT_EQ(layout.waitQueueEntrySize, 0);
}

TEST(AppLifetime, ExitInstanceWithoutMenuFreesNothingAndAnswersZero) {
    ASSERT_TRUE(theApp.InitInstance());
    EXPECT_EQ(theApp.ExitInstance(), 0);
    EXPECT_EQ(theApp.menuRoot, nullptr);
}

} // namespace
