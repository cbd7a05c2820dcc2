// A file named on the command line (a program's ELF file, a memory image),
// opened for reading: it must be a regular file with contents. A directory is
// no input, and a device or a pipe has no fixed size and could block.
#pragma once

#include <cstdint>
#include <string>

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path`; false with a one-line reason that starts with `name`.
    bool Open(const std::string& path, const std::string& name, std::string& error);

    int Descriptor() const { return fd_; }
    uint64_t Size() const { return size_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Checks an open file as InputFile::Open does, and gives its size.
bool CheckInputFile(int fd, const std::string& name, uint64_t& size, std::string& error);
