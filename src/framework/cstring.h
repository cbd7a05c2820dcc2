// The framework's 8-bit string. A null source reads as the empty string;
// allocation failure raises CMemoryException.
#pragma once

#include "framework/memory_exception.h"

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) { Assign(text); } // NOLINT: implicit, as the framework's string
    CString(const CString& other) { Assign(other.GetString()); }
    CString& operator=(const CString& other) {
        if (this != &other) {
            Assign(other.GetString());
        }
        return *this;
    }
    CString& operator=(const char* text) {
        Assign(text);
        return *this;
    }

    const char* GetString() const { return chars_.c_str(); }
    bool IsEmpty() const { return chars_.empty(); }
    size_t GetLength() const { return chars_.size(); }

private:
    void Assign(const char* text) {
        try {
            chars_.assign(text == nullptr ? "" : text);
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
    }

    std::string chars_;
};
