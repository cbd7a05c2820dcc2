/*
 * Opens a path read-only and accepts it only when fstat shows a regular file of at least one byte.
 * The checks run on the open descriptor, not on the path, so they describe the same file that
 * later reads will use. A descriptor that fails the checks stays in fd_ until the destructor
 * closes it.
 */
#include "input/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

InputFile::~InputFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool InputFile::Open(const std::string& path, const std::string& name, std::string& error) {
    // Not blocking: opening a FIFO must not wait for a writer; it is refused below.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    return CheckInputFile(fd_, name, size_, error);
}

bool CheckInputFile(int fd, const std::string& name, uint64_t& size, std::string& error) {
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    // Tested before S_ISREG, which would refuse a directory too, but with the message about
    // devices and pipes.
    if (S_ISDIR(status.st_mode)) {
        error = name + " is a directory";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = name + " is not a regular file (a device or a pipe has no fixed size)";
        return false;
    }
    size = static_cast<uint64_t>(status.st_size);
    if (size == 0) {
        error = name + " is empty";
        return false;
    }
    return true;
}
