// A target whose services broke down while the plug-in used them: the
// session gives its reason after the delivery, also through the services
// corvane-host lays over the target's (a probe's latency).
#include "host_session.h"
#include "probe_latency.h"
#include "target/program_target.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class BrokenTarget : public ProgramTarget {
public:
    std::string Failure() const override { return failure; }
    std::string failure;
};

TEST(TargetFailure, TheSessionGivesTheTargetsReasonAlsoThroughAWrapper) {
    for (bool wrapped : {false, true}) {
        SCOPED_TRACE(wrapped ? "through the probe's latency" : "the target's own services");
        BrokenTarget target;
        ProbeLatency probe(target, 0);
        HostSession session;
        std::string error;
        ASSERT_TRUE(session.Start(error)) << error;
        session.SetTarget(wrapped ? static_cast<TargetServices*>(&probe) : &target);
        EXPECT_TRUE(session.CheckTarget(error));
        EXPECT_EQ(error, "");
        target.failure = "connection closed by the server";
        EXPECT_FALSE(session.CheckTarget(error));
        EXPECT_EQ(error, "connection closed by the server");
    }
}

} // namespace
