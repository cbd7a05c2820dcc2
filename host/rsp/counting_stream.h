// A stream that counts the packets written through it, for an account of
// what a piece of work sent (the GDB server's, beyond a plain pass-through):
// every write that begins with '$' is one packet (the remote-protocol layer
// writes a packet whole, and its acknowledgements and interrupt bytes apart).
#pragma once

#include "packet_counter.h"
#include "rsp_stream.h"

#include <memory>

class CountingStream : public RspStream, public PacketCounter {
public:
    explicit CountingStream(std::unique_ptr<RspStream> inner) : inner_(std::move(inner)) {}

    Status Read(char* buffer, size_t capacity, size_t& got, int64_t deadline) override {
        return inner_->Read(buffer, capacity, got, deadline);
    }
    Status Write(const std::string& bytes, int64_t deadline) override {
        packets_ += !bytes.empty() && bytes[0] == '$';
        return inner_->Write(bytes, deadline);
    }
    std::string Why() const override { return inner_->Why(); }

    // Packets written so far. The count stays readable through this object
    // while the stream itself belongs to the connection.
    unsigned long Packets() const override { return packets_; }

private:
    std::unique_ptr<RspStream> inner_;
    unsigned long packets_ = 0;
};
