// Both substitute programs with every kind of output a user may give them:
// a pipe read as fast as it comes, read slowly and not read at all, a
// terminal, a file, a pipe whose reader goes away and an output closed from
// the start; a terminal that stops background jobs at their output; an
// output they cannot open again, shared with whoever started them. Peers
// count the answers they get: every one is printed or counted in the
// closing line, whatever reaches a reader is whole lines, an output that
// keeps up loses none, and a stop ends each within a second.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "adaptation/adaptation.h"
#include "boxlink/boxlink.h"
#include "child_program.h"
#include "platform/socket.h"
#include "process_watch.h"
#include "raw_peer.h"
#include "substitute_box/substitute_box.h"
#include "twin_stop.h"

namespace {

using test_support::ChildProgram;
using Clock = std::chrono::steady_clock;
using Output = ChildProgram::Output;

enum class Which { box, server };

const char* nameOf(Which which) { return which == Which::box ? "Box" : "Server"; }
const char* pathOf(Which which) {
    return which == Which::box ? SUBSTITUTE_BOX_PROGRAM : SUBSTITUTE_ADAPTATION_SERVER_PROGRAM;
}
const char* programNameOf(Which which) {
    return which == Which::box ? "substitute-box" : "substitute-adaptation-server";
}

// A request the program answers, and the line it prints for it.
const adaptation_test::Bytes kQuery =
    adaptation_test::expectedRequest(adaptOpQuery, "1a2b00ff", "00030102", 0, 0, 0);
const char* const kAnsweredLine[] = {
    "got 16 bytes: code AF3C2828 counter \\d+ random 00000000",
    "query 1a2b00ff 00030102 mouse 0 keyboard 0 count 0",
};

// A peer that asks one thing at a time.
class Peer {
public:
    Peer(Which which, uint16_t port) : which_(which), port_(port) {}
    ~Peer() { platform::closeSocket(socket_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Whether the answer came.
    bool ask() {
        if (which_ == Which::server)
            return adaptation_test::rawExchange(port_, kQuery, 1000).size() == kQuery.size();
        const BoxHeader h{kSubstituteBoxDialogUuid, 0, ++counter_, cmdConnect};
        platform::sendTo(socket_, &h, sizeof h,
                         platform::makeAddress(htonl(INADDR_LOOPBACK), htons(port_)));
        uint8_t reply[64];
        sockaddr_in from{};
        return platform::receiveFrom(socket_, reply, sizeof reply, &from, 500) ==
               static_cast<long>(sizeof h);
    }

private:
    Which which_;
    uint16_t port_;
    platform::Socket socket_ = platform::udpOpen();
    uint32_t counter_ = 0;
};

// Peers that ask from threads of their own, at a pace or as fast as they
// can, until stopped, and count the answers.
class Askers {
public:
    static constexpr int kThreads = 2;
    // perSecond 0: as fast as they can.
    Askers(Which which, uint16_t port, int perSecond) {
        for (int i = 0; i < kThreads; ++i)
            threads_.emplace_back([=] {
                Peer peer(which, port);
                auto next = Clock::now();
                while (asking_) {
                    if (peer.ask()) ++answered_;
                    if (perSecond == 0) continue;
                    next += std::chrono::microseconds(1000000 * kThreads / perSecond);
                    std::this_thread::sleep_until(next);
                }
            });
    }
    ~Askers() { stop(); }
    size_t answered() const { return answered_; }
    // Ends the asking: the answers got.
    size_t stop() {
        asking_ = false;
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
        return answered_;
    }

private:
    std::atomic<bool> asking_{true};
    std::atomic<size_t> answered_{0};
    std::vector<std::thread> threads_;
};

// Whether the process holds a socket: it has bound its port, so it reads
// its stops by now.
bool holdsASocket(pid_t pid) {
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
    for (int fd = 0; fd < 64; ++fd) {
        char target[64] = {};
        if (::readlink((folder + std::to_string(fd)).c_str(), target, sizeof target - 1) > 0 &&
            std::string(target).rfind("socket:", 0) == 0)
            return true;
    }
    return false;
}

// A program on port 0, started and read until its first line; with its
// output closed, until it has bound its port, which it cannot tell.
struct RunningProgram {
    RunningProgram(Which which, Output output, ChildProgram::Sharing sharing = {})
        : program(pathOf(which), programNameOf(which), {"--port", "0"}, output, sharing) {
        if (output == Output::closed) {
            up = test_support::waitFor([this] { return holdsASocket(program.pid()); });
            return;
        }
        const std::string first = program.findLine("127.0.0.1:", 10000);
        const size_t at = first.find("127.0.0.1:");
        if (at != std::string::npos)
            port = static_cast<uint16_t>(std::stoul(first.substr(at + 10)));
        up = port != 0;
    }

    ChildProgram program;
    uint16_t port = 0;
    bool up = false;
};

// What reached a reader, line by line.
struct Shown {
    size_t answeredLines = 0;
    std::string closing;    // the last line, when it is the closing line
    uint64_t counted = 0;   // the lines it says were dropped
    std::string misshapen;  // the first line of no known shape: one cut short, say
    bool endsALine = true;  // nothing follows the last newline
};

Shown readShown(Which which, const std::string& text) {
    const std::regex answered(kAnsweredLine[which == Which::box ? 0 : 1]);
    const std::regex gap(R"(\(\d+ more lines dropped: nobody took them in time\))");
    const std::regex closing(R"(stopped(; (\d+) lines dropped: the output did not take them)?)");
    Shown shown;
    shown.endsALine = text.empty() || text.back() == '\n';
    std::istringstream lines(text);
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        shown.closing.clear();
        if (std::regex_match(line, answered)) {
            ++shown.answeredLines;
        } else if (std::regex_match(line, m, closing)) {
            shown.closing = line;
            shown.counted = m[2].matched ? std::stoull(m[2].str()) : 0;
        } else if (!std::regex_match(line, gap) && shown.misshapen.empty()) {
            shown.misshapen = line;
        }
    }
    return shown;
}

// Who reads the output, and how.
enum class Reader {
    fast,      // as it comes
    slowly,    // 4 KiB every 20 ms
    afterEnd,  // once the program has ended (a file)
    never,     // until the program has ended; then what it holds
    goesAway,  // fast at first, then closes its side
    nobody,    // the output was closed from the start
};

struct OutputCase {
    const char* name;
    Output output;
    Reader reader;
    int perSecond;  // how fast the peers ask; 0: as fast as they can
};

// The peers ask at 5000 a second where the output keeps up, more than a
// program that took its lines on a tick could show.
const OutputCase kOutputCases[] = {
    {"PipeReadFast", Output::pipe, Reader::fast, 5000},
    {"PipeReadSlowly", Output::pipe, Reader::slowly, 0},
    {"PipeNotRead", Output::pipe, Reader::never, 0},
    {"Terminal", Output::terminal, Reader::fast, 5000},
    {"File", Output::file, Reader::afterEnd, 5000},
    {"PipeWhoseReaderGoesAway", Output::pipe, Reader::goesAway, 0},
    {"ClosedOutput", Output::closed, Reader::nobody, 0},
};

void PrintTo(const OutputCase& c, std::ostream* to) { *to << c.name; }
void PrintTo(Which which, std::ostream* to) { *to << nameOf(which); }

using OutputParam = std::tuple<Which, OutputCase>;

class EveryOutput : public ::testing::TestWithParam<OutputParam> {};

TEST_P(EveryOutput, EveryAnswerThroughAStopIsPrintedOrCountedAndTheStopEndsInTime) {
    const Which which = std::get<0>(GetParam());
    const OutputCase c = std::get<1>(GetParam());
    RunningProgram run(which, c.output);
    RunningProgram twin(which, Output::pipe);
    ASSERT_TRUE(run.up);
    ASSERT_TRUE(twin.up);
    ChildProgram& program = run.program;

    std::string text;
    std::thread reader;
    if (c.reader == Reader::fast || c.reader == Reader::slowly || c.reader == Reader::goesAway) {
        const auto pace =
            c.reader == Reader::slowly ? ChildProgram::Pace::slow : ChildProgram::Pace::fast;
        const int limitMs = c.reader == Reader::goesAway ? 500 : 20000;
        reader =
            std::thread([&program, &text, pace, limitMs] { text = program.rest(limitMs, pace); });
    }
    const bool gone = c.reader == Reader::goesAway || c.reader == Reader::nobody;
    size_t answeredWhileGone = 0;
    size_t answered = 0;
    test_support::TwinStop stop;
    {
        std::unique_ptr<Askers> askers;
        if (run.port != 0) askers = std::make_unique<Askers>(which, run.port, c.perSecond);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        if (c.reader == Reader::goesAway && askers) {
            reader.join();
            program.closeOutput();
            const size_t before = askers->answered();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            answeredWhileGone = askers->answered() - before;
        }
        // Where no closing line can show what was answered, the stop is
        // timed alone: a flood through it would only blur the time it takes.
        if ((gone || c.reader == Reader::never) && askers) askers->stop();
        stop = test_support::stopBesideTwin(program, twin.program);
        if (askers) answered = askers->stop();
    }
    if (reader.joinable()) reader.join();
    if (c.reader == Reader::afterEnd || c.reader == Reader::never) text = program.rest(10000);

    EXPECT_EQ(stop.exitStatus, 0);
    // Within a second of its own, with slack; at once when nothing can take
    // a line: the half second a waiting output gets would show.
    EXPECT_LT(stop.beyondTwinMs(), gone ? 350 : 1000)
        << stop.ms << " ms, the twin's " << stop.twinMs << " ms";
    if (gone) {
        // It keeps answering once its reader has gone.
        if (c.reader == Reader::goesAway) {
            EXPECT_GT(answeredWhileGone, 0u);
        }
        return;
    }
    const Shown shown = readShown(which, text);
    EXPECT_TRUE(shown.endsALine) << text.substr(text.size() > 200 ? text.size() - 200 : 0);
    EXPECT_EQ(shown.misshapen, "");
    if (c.reader == Reader::never) return;  // the closing line found no room
    ASSERT_NE(shown.closing, "") << "answered " << answered << ", shown " << shown.answeredLines;
    EXPECT_GE(shown.answeredLines + shown.counted, answered)
        << shown.answeredLines << " shown, " << shown.counted << " counted";
    // An output that keeps up takes every line.
    if (c.perSecond > 0) {
        EXPECT_EQ(shown.closing, "stopped");
    }
}

INSTANTIATE_TEST_SUITE_P(SubstitutePrograms, EveryOutput,
                         ::testing::Combine(::testing::Values(Which::box, Which::server),
                                            ::testing::ValuesIn(kOutputCases)),
                         [](const ::testing::TestParamInfo<OutputParam>& info) {
                             return std::string(nameOf(std::get<0>(info.param))) +
                                    std::get<1>(info.param).name;
                         });

class EachProgram : public ::testing::TestWithParam<Which> {};

// With `stty tostop`, a terminal stops a background job that writes to it
// by SIGTTOU: stopped so, a program whose stops are read by a thread of its
// own could not be ended by a kill.
TEST_P(EachProgram, AsABackgroundJobOnATerminalThatStopsThemItShowsAnswersAndStops) {
    RunningProgram run(GetParam(), Output::backgroundJob);
    ASSERT_TRUE(run.up);

    Peer peer(GetParam(), run.port);
    EXPECT_TRUE(peer.ask());
    run.program.terminate();
    EXPECT_EQ(run.program.wait(5000), 0);
}

// Where it cannot open its output again (no /proc, a terminal of another
// user), the description it shares with the shell is all it has: its flags
// are the shell's, even while the output is full and the program must not
// wait on it.
TEST_P(EachProgram, AnOutputItCannotOpenAgainKeepsTheFlagsItSharesAndNeverHoldsItUp) {
    for (const Output output : {Output::pipe, Output::terminal}) {
        SCOPED_TRACE(ChildProgram::nameOf(output));
        RunningProgram run(GetParam(), output, {true, true});
        if (!run.up && run.program.wait() == ChildProgram::kCannotHide)
            GTEST_SKIP() << "the machine refused a mount namespace";
        ASSERT_TRUE(run.up);
        const int flags = run.program.sharedFlags();
        ASSERT_GE(flags, 0);
        EXPECT_EQ(flags & O_NONBLOCK, 0);

        Askers askers(GetParam(), run.port, 0);
        // Full once what waits unread has not changed for a while.
        int last = -1, steady = 0;
        for (int i = 0; i < 200 && steady < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int now = run.program.unread();
            steady = now > 0 && now == last ? steady + 1 : 0;
            last = now;
        }
        ASSERT_EQ(steady, 3);
        const size_t whenFull = askers.answered();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        EXPECT_GT(askers.answered(), whenFull);
        EXPECT_EQ(run.program.sharedFlags(), flags);
        // Not killed when the limit ran out: it ended by itself.
        EXPECT_EQ(run.program.stop(), 0);
        EXPECT_EQ(run.program.sharedFlags(), flags);
    }
}

TEST_P(EachProgram, HelpGoesToStandardOutputAndAMistakeToStandardError) {
    struct Case {
        std::vector<std::string> args;
        int exitStatus;
        bool usageShown;  // on standard output
    };
    const Case cases[] = {
        {{"--help"}, 0, true},
        {{"-h"}, 0, true},
        {{"--port", "x"}, 2, false},
        {{"--no-such-flag"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        ChildProgram program(pathOf(GetParam()), programNameOf(GetParam()), c.args);
        const std::string out = program.rest(10000);

        EXPECT_EQ(program.wait(), c.exitStatus);
        if (c.usageShown) {
            EXPECT_EQ(out.rfind(std::string("usage: ") + programNameOf(GetParam()) + " ", 0), 0u)
                << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SubstitutePrograms, EachProgram,
                         ::testing::Values(Which::box, Which::server),
                         [](const ::testing::TestParamInfo<Which>& info) {
                             return nameOf(info.param);
                         });

}  // namespace
