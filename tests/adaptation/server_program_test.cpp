// The substitute-adaptation-server program as the README has a user start
// it: what it prints for a hostile peer reaches the terminal escaped, and
// --help names its limits. Without flags it binds the fixed port 5002, so
// that part runs in a network namespace of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "child_program.h"
#include "private_network.h"
#include "raw_peer.h"
#include "substitute_adaptation_server/adaptation_server.h"

using namespace adaptation_test;

namespace {

struct ProgramRun {
    std::string out;
    int exitStatus = -1;
};

// Starts the program with `args` and returns what it printed. With
// `meanwhile`, runs it and then stops the program with SIGTERM; without, the
// program ends by itself.
ProgramRun runProgram(const std::vector<std::string>& args,
                      const std::function<void()>& meanwhile = nullptr) {
    test_support::ChildProgram program(SUBSTITUTE_ADAPTATION_SERVER_PROGRAM,
                                       "substitute-adaptation-server", args);
    if (meanwhile) {
        meanwhile();
        program.terminate();
    }
    ProgramRun run;
    run.out = program.rest(kGenerousMs);
    run.exitStatus = program.wait();
    return run;
}

// In the private namespace: a report whose key text would retitle and clear
// the terminal, and a query as the tool sends it.
std::string hostileReport() {
    Bytes reply;
    const ProgramRun run = runProgram({}, [&reply] {
        test_support::waitFor([&reply] {
            reply = rawExchange(
                kAdaptServerPort,
                expectedRequest(adaptOpManual, "\x1b]0;pw\x07\x1b", "\x1b[2J\x1b[3J", 7, 255, 0));
            return !reply.empty();
        });
    });
    return run.out + "exit " + std::to_string(run.exitStatus) + ", reply of " +
           std::to_string(reply.size()) + " bytes";
}

TEST(SubstituteAdaptationServerProgram, PrintsWhatAPeerSentEscaped) {
    probe_test::ChildOutcome child = probe_test::runInPrivateNetwork({}, hostileReport);
    if (!child.skipped.empty()) GTEST_SKIP() << child.skipped;
    ASSERT_EQ(child.exitStatus, 0);
    EXPECT_EQ(child.result,
              "substitute adaptation server on 127.0.0.1:5002 with 0 devices; Ctrl+C stops it\n"
              "report \\x1b]0;pw\\x07\\x1b \\x1b[2J\\x1b[3J mouse 7 keyboard 255 count 0: refused, "
              "key texts are not 8 lowercase hex digits\n"
              "exit 0, reply of 40 bytes");
}

TEST(SubstituteAdaptationServerProgram, HelpNamesItsLimits) {
    const ProgramRun run = runProgram({"--help"});

    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(
        run.out.find("at most " + std::to_string(SubstituteAdaptationServer::kMaxConnections) +
                     " connections are open at once; a new one beyond that\ncloses the oldest"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("at most " + std::to_string(DeviceTable::kCapacity) + " devices"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("least recently"), std::string::npos) << run.out;
}

}  // namespace
