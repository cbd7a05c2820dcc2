/*
 * Reserves two adjacent pages and leaves only the first usable, either by taking away access to
 * the second or by mapping it beyond the end of a one-page file. readable_ is set only when the
 * whole set-up succeeded, so it serves as the ready flag and tells the destructor whether there is
 * anything to release.
 */
#include "guarded_page.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
constexpr size_t kPages = 2;
} // namespace

#ifdef _WIN32

GuardedPage::GuardedPage(Guard) {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    size_ = system.dwPageSize;
    void* pages = VirtualAlloc(nullptr, kPages * size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    DWORD previous = 0;
    if (pages != nullptr &&
        VirtualProtect(static_cast<char*>(pages) + size_, size_, PAGE_NOACCESS, &previous)) {
        readable_ = static_cast<char*>(pages);
    } else if (pages != nullptr) {
        VirtualFree(pages, 0, MEM_RELEASE);
    }
}

GuardedPage::~GuardedPage() {
    if (readable_ != nullptr) {
        VirtualFree(readable_, 0, MEM_RELEASE);
    }
}

#else

GuardedPage::GuardedPage(Guard guard) {
    size_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    if (guard == Guard::kPastFileEnd) {
        // A file of one page, mapped as two.
        const int file = memfd_create("guarded-page", MFD_CLOEXEC);
        if (file < 0) {
            return;
        }
        // The file must be given its length first: in an empty one the first page would fault as
        // well.
        void* pages = ftruncate(file, static_cast<off_t>(size_)) == 0
                          ? mmap(nullptr, kPages * size_, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                          : MAP_FAILED;
        // The mapping keeps the file alive without the descriptor.
        close(file);
        readable_ = pages == MAP_FAILED ? nullptr : static_cast<char*>(pages);
        return;
    }
    void* pages = mmap(nullptr, kPages * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) {
        return;
    }
    if (mprotect(static_cast<char*>(pages) + size_, size_, PROT_NONE) == 0) {
        readable_ = static_cast<char*>(pages);
    } else {
        munmap(pages, kPages * size_);
    }
}

GuardedPage::~GuardedPage() {
    if (readable_ != nullptr) {
        munmap(readable_, kPages * size_);
    }
}

#endif

const char* GuardedPage::AtEnd(const std::string& bytes) {
    if (readable_ == nullptr || bytes.size() > size_) {
        return nullptr;
    }
    // With a page of 4096 and 5 bytes, the copy starts at 4091 and its last byte is at 4095. A
    // full page of bytes starts at readable_ itself.
    char* at = readable_ + size_ - bytes.size();
    std::memcpy(at, bytes.data(), bytes.size());
    return at;
}
