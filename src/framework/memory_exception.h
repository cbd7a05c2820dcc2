// The framework's memory exception: raised when an allocation fails. Nothing in
// the plug-in catches it.
#pragma once

#include <exception>
#include <new>
#include <utility>

class CMemoryException : public std::exception {
public:
    const char* what() const noexcept override { return "out of memory"; }
};

[[noreturn]] inline void AfxThrowMemoryException() {
    throw CMemoryException();
}

// Allocates an object, turning an allocation failure into CMemoryException.
template <class T, class... Args> T* AfxNew(Args&&... args) {
    try {
        return new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}
