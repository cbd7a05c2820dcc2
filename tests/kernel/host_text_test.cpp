// Texts in the host's records, read only where the platform reports readable
// memory: behind a pointer, in a record field of either form, and the names
// symbol lookup by address hands out.
#include "kernel/host_text.h"
#include "kernel_world.h"
#include "support/guarded_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#ifndef _WIN32
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

std::string Shown(const HostText& text) {
    return std::string(text.chars, text.length);
}

// Pointed texts as the platform's readable memory bounds them; the number of
// cases that do not show as they should (each noted as a test failure).
int PointedTextMismatches() {
    GuardedPage page;
    // Its second page faults with SIGBUS, though the memory maps call it readable.
    GuardedPage file(GuardedPage::Guard::kPastFileEnd);
    if (!page.Ready() || !file.Ready()) {
        ADD_FAILURE() << "no guarded pages";
        return 1;
    }
    const std::string heap = "UartRxTask";
    struct Case {
        const char* what;
        const void* pointer;
        std::string shown;
        bool complete;
    };
    const Case cases[] = {
        {"heap", heap.c_str(), "UartRxTask", true},
        {"program data", "Cortex-M3", "Cortex-M3", true},
        {"running into untouchable memory", page.AtEnd("msts"), "msts", false},
        {"untouchable memory", page.Untouchable(), "", false},
        {"running into a file's page past its end", file.AtEnd("wobjid"), "wobjid", false},
        {"a file's page past its end", file.Untouchable(), "", false},
        {"null", nullptr, "", false},
        {"the first page of the address space", reinterpret_cast<const void*>(0x10), "", false},
    };
    int mismatches = 0;
    for (const Case& c : cases) {
        const HostText text = TextAt(c.pointer);
        if (Shown(text) != c.shown || text.complete != c.complete) {
            ADD_FAILURE() << c.what << ": \"" << Shown(text) << "\"";
            ++mismatches;
        }
    }
    return mismatches;
}

TEST(HostText, PointedTextEndsAtItsNulOrWhereReadableMemoryEnds) {
    EXPECT_EQ(PointedTextMismatches(), 0);
}

#ifndef _WIN32
// Makes process_vm_readv fail with EPERM in this process from now on, as a
// sandbox may; false when the kernel takes no such filter.
bool RefuseProcessVmReadv() {
#if defined(__i386__)
    constexpr uint32_t kArch = AUDIT_ARCH_I386;
#elif defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#else
    return false;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// Where the process may not read its own memory through the kernel, the
// platform probes it another way, as safely.
TEST(HostText, PointedTextIsBoundedAlsoWhereTheProcessMayNotReadItself) {
    constexpr int kNoFilter = 100;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(RefuseProcessVmReadv() ? PointedTextMismatches() : kNoFilter);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kNoFilter) {
        GTEST_SKIP() << "the kernel takes no seccomp filter";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "texts that did not show as they should";
}
#endif

TEST(HostText, InlineFieldEndsAtItsNulOrAtTheNextField) {
    struct Case {
        std::string bytes; // the field's room of 11 bytes
        std::string shown;
    };
    const Case cases[] = {
        {std::string("ctx\0\x7F\x7F\x7F\x7F\x7F\x7F\x7F", 11), "ctx"},
        {"tskpri_maxx", "tskpri_maxx"},
        {std::string(11, '\0'), ""},
    };
    for (const Case& c : cases) {
        // Bytes before the field and the next field after it: never text.
        std::vector<uint8_t> record(8 + 11 + 2, 0xEE);
        std::copy(c.bytes.begin(), c.bytes.end(), record.begin() + 8);
        const HostText text = TextField(ByteRecord(record.data()), 8, 11).Inline();
        EXPECT_EQ(Shown(text), c.shown);
        EXPECT_TRUE(text.complete) << c.shown;
    }
    EXPECT_TRUE(TextField(ByteRecord(nullptr), 8, 11).Inline().Empty());
}

TEST(HostText, ComparedWholeAndSearchedAsFarAsRead) {
    GuardedPage page;
    ASSERT_TRUE(page.Ready());
    const HostText whole = TextAt("msts");
    EXPECT_TRUE(whole.EqualsIgnoringCase("MSTS"));
    EXPECT_FALSE(whole.EqualsIgnoringCase("mst"));
    EXPECT_FALSE(whole.EqualsIgnoringCase("msts_"));
    // A text that runs into untouchable memory has no known end: never equal,
    // but searched in what could be read.
    const HostText cut = TextAt(page.AtEnd("ARM Cortex-M3"));
    EXPECT_FALSE(cut.EqualsIgnoringCase("ARM Cortex-M3"));
    EXPECT_TRUE(cut.Contains("Cortex-M"));
    EXPECT_FALSE(TextAt(page.AtEnd("ARM Cortex-")).Contains("Cortex-M"));
}

// Either form of a field: the characters first, then what the first word
// points to.
TEST(HostText, FieldMatchesInEitherForm) {
    const std::string name = "wobjid";
    const uint32_t pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name.c_str()));
    std::vector<uint8_t> pointed(11, 0);
    for (unsigned i = 0; i < 4; ++i) {
        pointed[i] = static_cast<uint8_t>(pointer >> (8 * i));
    }
    std::vector<uint8_t> inlined(name.begin(), name.end());
    inlined.resize(11, 0);
    for (const std::vector<uint8_t>* bytes : {&pointed, &inlined}) {
        const TextField field(ByteRecord(bytes->data()), 0, 11);
        ReadableRegion region;
        EXPECT_TRUE(field.EqualsIgnoringCase("WobjID", region));
        EXPECT_FALSE(field.EqualsIgnoringCase("wobj", region));
        EXPECT_TRUE(field.Contains("obj"));
    }
}

TEST(SymbolAt, NameBehindAWildPointerIsReadOnlyAsFarAsMemoryAllows) {
    GuardedPage page;
    ASSERT_TRUE(page.Ready());
    KernelWorld world;
    const uint32_t untouchable = world.image.AddFunction("Untouchable");
    const uint32_t cut = world.image.AddFunction("Cut");
    ASSERT_TRUE(world.target.Symbols().PointCodeSymbolNameAt(untouchable, page.Untouchable()));
    ASSERT_TRUE(world.target.Symbols().PointCodeSymbolNameAt(cut, page.AtEnd("SensorTa")));
    EXPECT_TRUE(world.model.SymbolAt(untouchable).Empty());
    const HostText name = world.model.SymbolAt(cut);
    EXPECT_EQ(Shown(name), "SensorTa");
    EXPECT_FALSE(name.complete);
}

} // namespace
