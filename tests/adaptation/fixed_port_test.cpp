// The client's own port, 5002, against the substitute adaptation server on
// that port, inside a private network namespace so that nothing on the host
// can collide with it.
#include <gtest/gtest.h>

#include <string>

#include "adaptation/adaptation.h"
#include "private_network.h"
#include "substitute_adaptation_server/adaptation_server.h"

namespace {

TEST(FixedPort, TheClientReachesTheServerOnPort5002) {
    probe_test::ChildOutcome child = probe_test::runInPrivateNetwork({}, [] {
        AdaptServerOptions options;
        options.port = kAdaptServerPort;
        options.devices.push_back({"1a2b00ff", "00030102", 7, 255, 12, 4});
        SubstituteAdaptationServer server(options);
        if (!server.ok()) return std::string("no server on 5002");
        AdaptReply reply;
        if (!adaptServerQuery("1a2b00ff", "00030102", &reply)) return std::string("query failed");
        return "result " + std::to_string(reply.result) + " likes " + std::to_string(reply.likes);
    });
    if (!child.skipped.empty()) GTEST_SKIP() << child.skipped;
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_EQ(child.result, "result 1 likes 12");
}

}  // namespace
