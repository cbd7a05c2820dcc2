// The stream that shows each packet written through it: the payload as the
// writer meant it (escapes undone), before the bytes go out, and nothing for
// acknowledgements and interrupt bytes.
#include "rsp_endpoint.h"
#include "watched_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes every byte and reads nothing.
class SinkStream : public RspStream {
public:
    explicit SinkStream(std::string& written) : written_(written) {}
    Status Read(char*, size_t, size_t&, int64_t) override { return Status::kTimeout; }
    Status Write(const std::string& bytes, int64_t) override {
        written_ += bytes;
        return Status::kOk;
    }
    std::string Why() const override { return {}; }

private:
    std::string& written_;
};

TEST(WatchedStream, TheWatcherSeesEachPacketsPayloadBeforeItGoesOut) {
    std::string written;
    std::vector<std::string> seen;
    std::vector<size_t> writtenWhenSeen;
    auto stream = std::make_unique<WatchedStream>(std::make_unique<SinkStream>(written),
                                                  [&](const std::string& payload) {
                                                      seen.push_back(payload);
                                                      writtenWhenSeen.push_back(written.size());
                                                  });
    RspEndpoint endpoint(std::move(stream), RspSettings{});
    endpoint.SetNoAck(true);
    const std::string binary = std::string("X20000000,4:") + "#$}*";
    std::string error;
    ASSERT_TRUE(endpoint.Post("vCont;c", error)) << error;
    ASSERT_TRUE(endpoint.SendInterrupt(error)) << error;
    ASSERT_TRUE(endpoint.Post(binary, error)) << error;
    EXPECT_EQ(seen, (std::vector<std::string>{"vCont;c", binary}));
    EXPECT_EQ(writtenWhenSeen, (std::vector<size_t>{0, 12})) << "seen before its bytes went out";
}

} // namespace
