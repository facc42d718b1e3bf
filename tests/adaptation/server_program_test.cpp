// The substitute-adaptation-server program as the README has a user start
// it: what it prints for a hostile peer reaches the terminal escaped, --help
// names its limits, the first line says what its table holds, a stop ends it
// whatever its output does, every answer it gave is printed or counted, it
// keeps answering when the reader of its output goes away, and running out
// of descriptors neither spins nor keeps it from serving once they are free. Without flags
// it binds the fixed port 5002, so that part runs in a network namespace of
// the test's own; the others take port 0.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_program.h"
#include "flooded_stop.h"
#include "private_network.h"
#include "raw_peer.h"
#include "substitute_adaptation_server/adaptation_server.h"

using namespace adaptation_test;
using test_support::ChildProgram;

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
              "stopped\n"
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

// The program on port 0, started and read until its first line.
class RunningProgram {
public:
    explicit RunningProgram(std::vector<std::string> args = {},
                            ChildProgram::Output output = ChildProgram::Output::pipe)
        : program_(SUBSTITUTE_ADAPTATION_SERVER_PROGRAM, "substitute-adaptation-server",
                   withPortZero(std::move(args)), output) {
        startLine_ = program_.findLine("substitute adaptation server on", kGenerousMs);
        const size_t at = startLine_.find("127.0.0.1:");
        if (at != std::string::npos)
            port_ = static_cast<uint16_t>(std::stoul(startLine_.substr(at + 10)));
    }
    ChildProgram* operator->() { return &program_; }
    ChildProgram& operator*() { return program_; }
    uint16_t port() const { return port_; }
    const std::string& startLine() const { return startLine_; }

private:
    static std::vector<std::string> withPortZero(std::vector<std::string> args) {
        args.insert(args.begin(), {"--port", "0"});
        return args;
    }
    ChildProgram program_;
    std::string startLine_;
    uint16_t port_ = 0;
};

Bytes query() { return expectedRequest(adaptOpQuery, "1a2b00ff", "00030102", 0, 0, 0); }

// Queries `count` times, one connection each; how many were answered.
size_t askMany(uint16_t port, size_t count) {
    const Bytes request = query();
    size_t answered = 0;
    for (size_t i = 0; i < count; ++i) answered += rawExchange(port, request).size() == 40 ? 1 : 0;
    return answered;
}

bool startsWith(const std::string& text, const std::string& part) {
    return text.rfind(part, 0) == 0;
}

// Enough query lines to fill a pipe of 64 KiB several times over.
constexpr size_t kPipesFull = 5000;

TEST(SubstituteAdaptationServerProgram, AStopEndsItWhileNobodyReadsItsOutput) {
    const Bytes request = query();
    for (const auto output : {ChildProgram::Output::pipe, ChildProgram::Output::terminal}) {
        for (const int stop : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(ChildProgram::nameOf(output)) + ", " + strsignal(stop));
            RunningProgram program({}, output);
            ASSERT_NE(program.port(), 0) << program.startLine();

            const test_support::FloodedStop outcome = test_support::stopWhileFlooded(
                *program, stop, [&] { rawExchange(program.port(), request, 1000); });

            EXPECT_TRUE(outcome.outputFull);
            // Not killed when the limit ran out: it exited by itself.
            EXPECT_EQ(outcome.exitStatus, 0) << "after " << outcome.stopMs << " ms";
        }
    }
}

// Peers that connect and reset at once, as fast as they can, keep a
// connection waiting to be accepted at every moment: a stop still ends it.
TEST(SubstituteAdaptationServerProgram, AStopEndsItAmidAFloodOfConnections) {
    RunningProgram program;
    ASSERT_NE(program.port(), 0) << program.startLine();
    const sockaddr_in to = platform::makeAddress(htonl(INADDR_LOOPBACK), htons(program.port()));
    std::atomic<bool> flooding{true};
    std::vector<std::thread> flood;
    for (int i = 0; i < 6; ++i)
        flood.emplace_back([&] {
            // No wait for the handshake, and no port held after the close.
            const linger reset{1, 0};
            while (flooding) {
                const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
                ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                ::close(s);
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));

    program->terminate();
    const int status = program->wait(5000);
    flooding = false;
    for (std::thread& t : flood) t.join();

    // Not killed when the limit ran out: it exited by itself.
    EXPECT_EQ(status, 0);
}

TEST(SubstituteAdaptationServerProgram, KeepsAnsweringWhenTheReaderOfItsOutputGoesAway) {
    RunningProgram program;
    ASSERT_NE(program.port(), 0) << program.startLine();
    program->closeOutput();
    // Each answer makes a line it can no longer write, taken as it comes.
    size_t answered = 0;
    for (int i = 0; i < 3; ++i) {
        answered += askMany(program.port(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }

    EXPECT_EQ(answered, 3u);
    EXPECT_EQ(program->stop(), 0);
}

TEST(SubstituteAdaptationServerProgram, EveryAnswerThroughAStopIsPrintedOrCounted) {
    RunningProgram program;
    ASSERT_NE(program.port(), 0) << program.startLine();
    // Peers query until it has gone, and count the answers they got.
    std::atomic<size_t> answered{0};
    std::atomic<bool> ended{false};
    std::vector<std::thread> peers;
    for (int i = 0; i < 8; ++i)
        peers.emplace_back([&] {
            const Bytes request = query();
            while (!ended)
                if (rawExchange(program.port(), request, 1000).size() == 40) ++answered;
        });
    test_support::waitFor([&] { return answered >= 2000; });

    program->terminate();
    std::istringstream out(program->rest(kGenerousMs));
    ended = true;
    for (std::thread& peer : peers) peer.join();

    size_t printed = 0;
    std::string line, last;
    while (std::getline(out, line)) {
        printed += startsWith(line, "query 1a2b00ff 00030102") ? 1 : 0;
        last = line;
    }
    ASSERT_TRUE(startsWith(last, "stopped")) << last;
    const size_t dropped = last == "stopped" ? 0 : std::stoul(last.substr(9));
    EXPECT_GE(printed + dropped, answered.load())
        << printed << " printed, " << dropped << " dropped";
    EXPECT_EQ(program->wait(), 0);
}

TEST(SubstituteAdaptationServerProgram, SaysHowManyLinesItDroppedOnceItsOutputIsReadAgain) {
    RunningProgram program;
    ASSERT_NE(program.port(), 0) << program.startLine();
    // More than the pipe, a batch the program has taken and the server's
    // queue can ever hold together, however the two threads were scheduled.
    const size_t asked = 2 * SubstituteAdaptationServer::kPendingLines + kPipesFull;
    ASSERT_EQ(askMany(program.port(), asked), asked);

    // Read again: the lines that waited, then how many did not.
    size_t printed = 0;
    std::string line;
    while (!(line = program->findLine("", kGenerousMs)).empty() && !startsWith(line, "("))
        printed += startsWith(line, "query 1a2b00ff 00030102") ? 1 : 0;
    ASSERT_TRUE(startsWith(line, "(")) << line;
    const size_t dropped = std::stoul(line.substr(1));
    EXPECT_EQ(line.substr(1 + std::to_string(dropped).size()),
              " more lines dropped: nobody took them in time)");
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(printed + dropped, asked);

    program->terminate(SIGINT);

    EXPECT_EQ(program->rest(kGenerousMs), "stopped; " + std::to_string(dropped) +
                                              " lines dropped: the output did not take them\n");
    EXPECT_EQ(program->wait(), 0);
}

// CPU time the process has used, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skipped;
    for (int i = 3; i < 14; ++i) fields >> skipped;  // state to cmajflt
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return user + system;
}

// The lowest descriptor number the process has free.
rlim_t lowestFreeDescriptor(pid_t pid) {
    rlim_t fd = 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
    while (::access((folder + std::to_string(fd)).c_str(), F_OK) == 0) ++fd;
    return fd;
}

TEST(SubstituteAdaptationServerProgram, OutOfDescriptorsItWaitsQuietlyAndServesOnceTheyAreFree) {
    RunningProgram program;
    ASSERT_NE(program.port(), 0) << program.startLine();
    const pid_t pid = program->pid();
    rlimit saved{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = lowestFreeDescriptor(pid);  // every descriptor it may have is taken
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &none, nullptr), 0);

    // Peers wait in the listening queue, each with its query sent.
    const Bytes request = query();
    std::vector<platform::Socket> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(rawConnect(program.port()));
        platform::tcpSendAll(peers.back(), request.data(), request.size(), kGenerousMs);
    }
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long spent = cpuTicks(pid) - before;
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &saved, nullptr), 0);
    size_t answered = 0;
    for (platform::Socket s : peers) {
        uint8_t reply[40];
        answered += platform::tcpReceiveOnce(s, reply, sizeof reply, kGenerousMs) == 40 ? 1 : 0;
        platform::closeSocket(s);
    }
    program->terminate();
    std::istringstream out(program->rest(kGenerousMs));

    // A loop that tries again at once takes the whole second.
    EXPECT_LT(spent, ::sysconf(_SC_CLK_TCK) / 4);
    EXPECT_EQ(answered, peers.size());
    std::vector<std::string> shortOf;
    size_t queries = 0;
    for (std::string line; std::getline(out, line);) {
        if (line.find("out of descriptors") != std::string::npos ||
            startsWith(line, "accepting again"))
            shortOf.push_back(line);
        queries += startsWith(line, "query 1a2b00ff") ? 1 : 0;
    }
    ASSERT_EQ(shortOf.size(), 2u);
    EXPECT_EQ(shortOf[0],
              "out of descriptors with no connection to close: new connections wait, tried "
              "again every " +
                  std::to_string(SubstituteAdaptationServer::kAcceptPauseMs) + " ms");
    EXPECT_TRUE(startsWith(shortOf[1], "accepting again after ")) << shortOf[1];
    EXPECT_EQ(queries, peers.size());
    EXPECT_EQ(program->wait(), 0);
}

TEST(SubstituteAdaptationServerProgram, ItsFirstLineSaysWhatTheTableHoldsAndWhatItDidNotKeep) {
    // A name of this process's own: the builds' test runs may overlap.
    const std::string tablePath =
        ::testing::TempDir() + "adaptation_table_10005." + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream table(tablePath);
        for (size_t i = 0; i < DeviceTable::kCapacity + 5; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "%08zx 00030102 7 255 0 0\n", i);
            table << line;
        }
    }
    struct Case {
        std::vector<std::string> args;
        std::string devices;  // how the first line ends
        std::string rest;     // what follows it, up to the stop
    };
    const Case cases[] = {
        {{"--table", tablePath},
         "10000 devices",
         "10005 devices given, 10000 kept: the table holds 10000 at most, so the 5 given least "
         "recently made room\n"},
        {{"--device", "1a2b00ff:00030102:7:255:12:4", "--device", "1A2B00FF:00030102:3:255:0:0",
          "--device", "aaaa0001:00000000:1:2:0:0"},
         "2 devices",
         "3 devices given, 2 kept: 1 named a device given before\n"},
        {{"--device", "1a2b00ff:00030102:7:255:12:4"}, "1 device", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        RunningProgram program(c.args);
        program->terminate();

        EXPECT_NE(program.port(), 0);
        EXPECT_EQ(program.startLine(),
                  "substitute adaptation server on 127.0.0.1:" + std::to_string(program.port()) +
                      " with " + c.devices + "; Ctrl+C stops it");
        EXPECT_EQ(program->rest(kGenerousMs), c.rest + "stopped\n");
    }
    std::remove(tablePath.c_str());
}

}  // namespace
