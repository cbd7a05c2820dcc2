// A stream that shows every packet written through it to a watcher before it
// goes out (its payload, escapes undone), so that whoever must know what the
// peer was asked (a cache of the target's memory) learns it from every
// writer of the connection alike. The remote-protocol layer writes a packet
// whole, and acknowledgements and interrupt bytes apart.
#pragma once

#include "rsp_stream.h"

#include <functional>
#include <memory>
#include <string>

class WatchedStream : public RspStream {
public:
    using Watcher = std::function<void(const std::string& payload)>;

    WatchedStream(std::unique_ptr<RspStream> inner, Watcher watcher)
        : inner_(std::move(inner)), watcher_(std::move(watcher)) {}

    Status Read(char* buffer, size_t capacity, size_t& got, int64_t deadline) override {
        return inner_->Read(buffer, capacity, got, deadline);
    }
    Status Write(const std::string& bytes, int64_t deadline) override;
    std::string Why() const override { return inner_->Why(); }

private:
    std::unique_ptr<RspStream> inner_;
    Watcher watcher_;
};
