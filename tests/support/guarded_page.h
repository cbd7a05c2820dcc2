// A page of this process's memory followed by one that may never be touched,
// so that a read running off the end of the first faults (an access
// violation under Windows and Wine, SIGSEGV elsewhere, or SIGBUS for a
// file's page past its end): the fixture for readers that must stop where
// readable memory ends.
#pragma once

#include <cstddef>
#include <string>

class GuardedPage {
public:
    // What follows the readable page: a page without access, or (outside
    // Windows, which maps no file past its end) the page of a file mapped
    // past the file's end, which the memory maps list as readable.
    enum class Guard { kNoAccess, kPastFileEnd };

    explicit GuardedPage(Guard guard = Guard::kNoAccess);
    ~GuardedPage();
    GuardedPage(const GuardedPage&) = delete;
    GuardedPage& operator=(const GuardedPage&) = delete;

    // False when the pages could not be set up.
    bool Ready() const { return readable_ != nullptr; }
    // Writes `bytes` so that they end at the last readable byte (no NUL
    // after them); their address.
    const char* AtEnd(const std::string& bytes);
    // An address in the page that may not be touched.
    const void* Untouchable() const { return readable_ == nullptr ? nullptr : readable_ + size_; }

private:
    char* readable_ = nullptr;
    size_t size_ = 0;
};
