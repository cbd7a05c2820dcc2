// The kernel model's wrappers of the host services: target reads, name
// evaluation, symbol lookup by address.
#include "kernel_world.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the kernel model's wrappers from both ends: the value that comes back and, in most tests,
// the host call that was logged on the way. A test sets up registers, memory or symbols in a
// KernelWorld, calls the model, then inspects the log. No world is shared between tests, but the
// log grows within one, so a check on a single call needs a fresh world or a cleared log.
TEST(EvaluateName, PrefixesABackquoteAndAnswersTheValue) {
    KernelWorld world;
    world.target.SetRegister("SP", 0x20001F00);
    EXPECT_EQ(world.model.EvaluateName("SP"), 0x20001F00u);
    EXPECT_EQ(world.model.EvaluateName("_kernel_cnstbl"), world.image.CnstblAddress());
    ASSERT_EQ(world.Expressions().size(), 2u);
    EXPECT_EQ(world.Expressions()[0], "`SP");
    EXPECT_EQ(world.Expressions()[1], "`_kernel_cnstbl");
}

TEST(EvaluateName, FailureAnswersZero) {
    KernelWorld world;
    world.target.SetRegister("SP", 0x20001F00);
    // The register still holds a nonzero value, so the zero can only come from the failed
    // expression.
    world.target.FailExpression("`SP");
    EXPECT_EQ(world.model.EvaluateName("SP"), 0u);
    EXPECT_EQ(world.model.EvaluateName("NoSuchRegister"), 0u);
    EXPECT_EQ(world.model.EvaluateName(nullptr), 0u);
}

TEST(EvaluateName, NamesAreCutAtNinetyEightCharacters) {
    struct Case {
        size_t length;
        size_t passed;
    };
    // The limit counts the name without its backquote: 99 characters lose one, and the expression
    // sent is then 99 long.
    const Case cases[] = {{97, 97}, {98, 98}, {99, 98}, {300, 98}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        KernelWorld world;
        std::string name;
        for (size_t i = 0; i < c.length; ++i) {
            name += static_cast<char>('a' + i % 26);
        }
        world.model.EvaluateName(name.c_str());
        ASSERT_EQ(world.Expressions().size(), 1u);
        EXPECT_EQ(world.Expressions()[0], "`" + name.substr(0, c.passed));
    }
}

TEST(ReadValue, ZeroExtendsNarrowValuesAndReadsAtMostFourBytes) {
    KernelWorld world;
    uint32_t address = world.image.AllocateRam(8);
    // Stored low byte first, memory holds 11 22 33 44 and so on, so a width of 2 yields 0x2211.
    world.target.Memory().WriteLe(address, 0x8877665544332211ULL, 8);
    struct Case {
        uint32_t width;
        uint32_t value;
        uint32_t length; // asked of the host
    };
    // Width 8 is cut to 4 and yields the low word; width 0 still makes one host call, of length 0.
    const Case cases[] = {{1, 0x11, 1}, {2, 0x2211, 2}, {4, 0x44332211, 4}, {8, 0x44332211, 4}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        world.Calls().clear();
        EXPECT_EQ(world.model.ReadValue(address, c.width), c.value);
        ASSERT_EQ(world.Calls().size(), 1u);
        EXPECT_EQ(world.Calls()[0].args[1], c.length);
    }
    EXPECT_EQ(world.model.ReadValue(0x50000000, 4), 0u); // unmapped reads 0
}

std::string Shown(const HostText& text) {
    return std::string(text.chars, text.length);
}

TEST(SymbolAt, NameOfTheCodeSymbolOrNothing) {
    KernelWorld world;
    uint32_t code = world.image.AddFunction("UartRxTask");
    world.target.Symbols().AddCodeSymbol("", code + 0x100);
    const HostText name = world.model.SymbolAt(code);
    EXPECT_EQ(Shown(name), "UartRxTask");
    EXPECT_TRUE(name.complete);
    EXPECT_TRUE(world.model.SymbolAt(code + 0x100).Empty()); // empty name
    EXPECT_TRUE(world.model.SymbolAt(0x00000010).Empty());
    ASSERT_FALSE(world.Calls().empty());
    // The log was never cleared, so its front is the first lookup, the one for `code`.
    const ServiceCall& call = world.Calls().front();
    EXPECT_EQ(call.service, Service::kSymbolAt);
    EXPECT_EQ(call.args[0], code);
    EXPECT_EQ(call.args[1], 0u);
    EXPECT_EQ(call.args[2], 8u);
}

} // namespace
