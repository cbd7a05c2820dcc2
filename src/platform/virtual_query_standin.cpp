// VirtualQuery for builds outside Windows, from what the kernel says of the
// process's own memory; nothing here touches the memory asked about, so no
// address can fault it.
//
// Readable memory is found only by having the kernel copy one byte of each
// page from the address's page on: process_vm_readv on the process itself,
// or, where that call is not permitted, write() of the byte into a pipe of
// our own. Either way an unreadable page is an error code, not a fault (a
// page of a file mapped past the file's end, which faults with SIGBUS, as
// well as an unmapped one). It costs one or two system calls of a microsecond
// or two. The pages that could be read are reported as a committed,
// read-only region, at most kProbePages: less than Windows would report,
// never more than can be read. Of every other address the process's maps
// (/proc/self/maps) tell only the extent: a mapped range is a committed
// region without access, the range between two mappings is free. What the
// maps say of a range's permissions is never taken for readable: a file
// mapped past its end is "r" there too. Each call asks afresh, since the
// host may map and unmap memory between two calls; reading the maps up to
// the address's line takes from under 10 microseconds to a few hundred in a
// process with hundreds of mappings. When neither can be asked the call
// fails (answers 0), as VirtualQuery does for an address it cannot describe.
#include "platform/win32.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Pages probed from the address's page on: the page and the next, so that a
// text of up to a page can be read wherever it starts (each page probed costs
// the kernel a page lookup).
constexpr size_t kProbePages = 2;

constexpr char kMapsPath[] = "/proc/self/maps";
constexpr unsigned kHexBase = 16;
// A maps line: "start-end perms offset dev inode   path". Lines longer than
// the buffer (very long paths) are parsed from their first part.
constexpr size_t kBufferSize = 8192;
// The first piece read holds the program's own mappings and its heap; each
// further piece is twice as long, so that a line far down costs few reads.
constexpr size_t kFirstPieceSize = 512;

struct Mapping {
    uint64_t start = 0;
    uint64_t end = 0;
    bool fileBacked = false;
};

// Parses a hexadecimal number at `p`; `p` is left after it.
uint64_t TakeHex(const char*& p, const char* end) {
    uint64_t value = 0;
    for (; p < end; ++p) {
        const char c = *p;
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else {
            break;
        }
        value = value * kHexBase + digit;
    }
    return value;
}

void SkipField(const char*& p, const char* end) {
    while (p < end && *p != ' ') {
        ++p;
    }
    while (p < end && *p == ' ') {
        ++p;
    }
}

bool ParseLine(const char* line, const char* end, Mapping& mapping) {
    const char* p = line;
    mapping.start = TakeHex(p, end);
    if (p >= end || *p != '-') {
        return false;
    }
    ++p;
    mapping.end = TakeHex(p, end);
    if (p >= end || *p != ' ') {
        return false;
    }
    ++p;
    SkipField(p, end);                                                             // permissions
    SkipField(p, end);                                                             // offset
    SkipField(p, end);                                                             // device
    mapping.fileBacked = !(p < end && *p == '0' && (p + 1 == end || p[1] == ' ')); // inode 0: anonymous
    return true;
}

// The process's maps file, kept open: opening it costs more than reading
// the few lines a query needs. Reopened in a forked child, whose maps are
// its own.
int MapsFile() {
    static int fd = -1;
    static pid_t owner = 0;
    const pid_t self = getpid();
    if (fd < 0 || owner != self) {
        if (fd >= 0) {
            close(fd);
        }
        fd = open(kMapsPath, O_RDONLY | O_CLOEXEC);
        owner = self;
    }
    return fd;
}

// The maps file, line by line from its start, read in small pieces (the
// kernel formats only the lines a piece holds) with pread, so that a query
// needs no file position of its own.
class MapsReader {
public:
    MapsReader() : fd_(MapsFile()) {}
    MapsReader(const MapsReader&) = delete;
    MapsReader& operator=(const MapsReader&) = delete;

    bool Opened() const { return fd_ >= 0; }
    bool Failed() const { return failed_; }

    // The next line, without its newline; false at the end of the file or
    // on a read error. An overlong line yields its first kBufferSize bytes.
    bool NextLine(const char*& begin, const char*& end) {
        for (;;) {
            const void* newline = std::memchr(buffer_ + position_, '\n', held_ - position_);
            if (newline != nullptr || (eof_ && position_ < held_) ||
                (position_ == 0 && held_ == kBufferSize)) {
                begin = buffer_ + position_;
                end = newline != nullptr ? static_cast<const char*>(newline) : buffer_ + held_;
                position_ = newline != nullptr ? static_cast<size_t>(end - buffer_) + 1 : held_;
                const bool overlong = newline == nullptr && !eof_;
                if (!skipping_) {
                    skipping_ = overlong;
                    return true;
                }
                skipping_ = overlong;
                continue;
            }
            if (eof_) {
                return false;
            }
            std::memmove(buffer_, buffer_ + position_, held_ - position_);
            held_ -= position_;
            position_ = 0;
            const size_t room = kBufferSize - held_;
            const ssize_t got = pread(fd_, buffer_ + held_, room < piece_ ? room : piece_, offset_);
            if (got < 0) {
                failed_ = true;
                return false;
            }
            eof_ = got == 0;
            held_ += static_cast<size_t>(got);
            offset_ += got;
            piece_ = piece_ * 2 < kBufferSize ? piece_ * 2 : kBufferSize;
        }
    }

private:
    int fd_;
    char buffer_[kBufferSize];
    size_t held_ = 0;
    size_t position_ = 0;
    off_t offset_ = 0;
    size_t piece_ = kFirstPieceSize;
    bool eof_ = false;
    bool failed_ = false;
    bool skipping_ = false; // inside the rest of an overlong line
};

// What the maps say of `address`: the mapping that holds it (`inside`), or
// the first one above it (`above`, else none: the address space ends).
struct Lookup {
    Mapping mapping;
    bool inside = false;
    bool above = false;
};

bool LookUp(uint64_t address, Lookup& result) {
    MapsReader maps;
    if (!maps.Opened()) {
        return false;
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    while (maps.NextLine(begin, end)) {
        Mapping mapping;
        if (!ParseLine(begin, end, mapping) || address >= mapping.end) {
            continue;
        }
        result.mapping = mapping;
        result.inside = address >= mapping.start;
        result.above = !result.inside;
        return true;
    }
    return !maps.Failed();
}

// A pipe of our own that a probe copies a byte into (and takes it out
// again), or -1 when none can be made. Made again in a forked child.
int ProbePipe(int end) {
    static int fds[2] = {-1, -1};
    static pid_t owner = 0;
    const pid_t self = getpid();
    if (fds[0] < 0 || owner != self) {
        if (fds[0] >= 0) {
            close(fds[0]);
            close(fds[1]);
        }
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
            fds[0] = fds[1] = -1;
        }
        owner = self;
    }
    return fds[end];
}

// The number of pages from `page` on (at most kProbePages) whose first byte
// the kernel can copy, or -1 when it may not be asked.
int ReadablePages(uint64_t page, uint64_t pageSize) {
    iovec remote[kProbePages];
    char sink[kProbePages];
    size_t count = 0;
    for (uint64_t at = page; count < kProbePages && at <= UINTPTR_MAX; at += pageSize) {
        remote[count++] = iovec{reinterpret_cast<void*>(static_cast<uintptr_t>(at)), 1};
    }
    iovec local{sink, count};
    const ssize_t read = process_vm_readv(getpid(), &local, 1, remote, count, 0);
    if (read >= 0) {
        return static_cast<int>(read); // one byte per page, up to the first that could not be read
    }
    if (errno == EFAULT) {
        return 0;
    }
    // process_vm_readv may not be called here: copy each byte into the pipe,
    // by the system call itself (a sanitizer's write() would check the
    // byte first, and fault).
    const int in = ProbePipe(1);
    const int out = ProbePipe(0);
    if (in < 0) {
        return -1;
    }
    int readable = 0;
    for (size_t i = 0; i < count; ++i, ++readable) {
        if (syscall(SYS_write, in, remote[i].iov_base, 1) != 1) {
            return errno == EFAULT ? readable : -1;
        }
        char byte = 0;
        if (::read(out, &byte, 1) != 1) {
            return -1;
        }
    }
    return readable;
}

} // namespace

extern "C" SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer,
                                      SIZE_T dwLength) {
    if (lpBuffer == nullptr || dwLength < sizeof(MEMORY_BASIC_INFORMATION)) {
        return 0;
    }
    const uint64_t address = reinterpret_cast<uintptr_t>(lpAddress);
    const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t page = address / pageSize * pageSize;
    MEMORY_BASIC_INFORMATION info = {};
    info.BaseAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(page));
    const int readable = ReadablePages(page, pageSize);
    if (readable > 0) {
        info.AllocationBase = info.BaseAddress;
        info.RegionSize = static_cast<SIZE_T>(static_cast<uint64_t>(readable) * pageSize);
        info.State = MEM_COMMIT;
        info.Protect = PAGE_READONLY;
        info.AllocationProtect = info.Protect;
        info.Type = MEM_PRIVATE;
        *lpBuffer = info;
        return sizeof info;
    }
    if (readable < 0) {
        return 0;
    }
    Lookup lookup;
    if (!LookUp(address, lookup)) {
        return 0;
    }
    const uint64_t addressSpaceEnd = uint64_t{UINTPTR_MAX} + 1;
    const uint64_t end = lookup.inside  ? lookup.mapping.end
                         : lookup.above ? lookup.mapping.start
                                        : addressSpaceEnd;
    info.RegionSize = static_cast<SIZE_T>(end - page);
    info.Protect = PAGE_NOACCESS;
    if (lookup.inside) {
        info.AllocationBase = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(lookup.mapping.start));
        info.State = MEM_COMMIT;
        info.AllocationProtect = info.Protect;
        info.Type = lookup.mapping.fileBacked ? MEM_MAPPED : MEM_PRIVATE;
    } else {
        info.State = MEM_FREE;
    }
    *lpBuffer = info;
    return sizeof info;
}
