// Hash map from a 32-bit key to an object it owns: setting a key replaces (and
// deletes) the object stored before; RemoveAll deletes every object.
#pragma once

#include "framework/memory_exception.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

template <class Key, class Value> class COwningMap {
public:
    Value* Lookup(Key key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : it->second.get();
    }

    // Stores the object under the key, taking ownership; returns it.
    Value* SetAt(Key key, std::unique_ptr<Value> value) {
        Value* stored = value.get();
        try {
            entries_[key] = std::move(value);
        } catch (const std::bad_alloc&) {
            AfxThrowMemoryException();
        }
        return stored;
    }

    void RemoveAll() { entries_.clear(); }
    size_t GetCount() const { return entries_.size(); }
    bool IsEmpty() const { return entries_.empty(); }

private:
    std::unordered_map<Key, std::unique_ptr<Value>> entries_;
};
