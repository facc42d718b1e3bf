// The substitute programs' output on every kind of descriptor it may be: a
// pipe, a terminal, a socket, a file, each read or left unread, and one
// whose reader went away. Writing never waits, whatever is written reaches a
// reader in order once it reads, the description shared with others keeps
// its flags, and lines that cannot be written are counted.
#include "common/program_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "child_program.h"

namespace {

using program_output::LineOutput;

enum class Kind { pipe, terminal, socket, file };

const char* nameOf(Kind kind) {
    switch (kind) {
        case Kind::pipe:
            return "pipe";
        case Kind::terminal:
            return "terminal";
        case Kind::socket:
            return "socket";
        case Kind::file:
            return "file";
    }
    return "";
}

// An output of the given kind: the program writes to `out`, the test reads
// `in`.
struct Channel {
    explicit Channel(Kind kind) {
        int fds[2] = {-1, -1};
        switch (kind) {
            case Kind::pipe:
                if (::pipe2(fds, O_CLOEXEC) != 0) return;
                in = fds[0];
                out = fds[1];
                break;
            case Kind::terminal:
                if (!test_support::openTerminal(fds)) return;
                in = fds[0];
                out = fds[1];
                break;
            case Kind::socket:
                if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
                in = fds[0];
                out = fds[1];
                break;
            case Kind::file: {
                char path[] = "/tmp/program_output_test_XXXXXX";
                out = ::mkstemp(path);
                in = ::open(path, O_RDONLY | O_CLOEXEC);
                ::unlink(path);
                break;
            }
        }
    }
    ~Channel() {
        closeIn();
        closeOut();
    }
    void closeIn() {
        if (in >= 0) ::close(in);
        in = -1;
    }
    void closeOut() {
        if (out >= 0) ::close(out);
        out = -1;
    }
    // What the reader gets, up to `size` bytes or until nothing more comes
    // for a while. A file's end only means the writer is behind.
    std::string read(size_t size) const {
        std::string text;
        char chunk[4096];
        int idle = 0;
        while (text.size() < size && idle < 200) {
            pollfd p{in, POLLIN, 0};
            const ssize_t n = ::poll(&p, 1, 10) == 1 ? ::read(in, chunk, sizeof chunk) : 0;
            if (n < 0) break;  // a terminal whose other side closed
            idle = n > 0 ? 0 : idle + 1;
            text.append(chunk, static_cast<size_t>(n > 0 ? n : 0));
        }
        return text;
    }
    int in = -1;
    int out = -1;
};

// More than any of these outputs holds unread.
std::vector<std::string> manyLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 20000; ++i)
        lines.push_back("query 1a2b00ff 00030102 mouse 7 keyboard 255 count " + std::to_string(i));
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

// Writes as the programs do, while the output takes it.
void writeUntilEmpty(LineOutput& output) {
    while (!output.empty()) {
        pollfd p{output.pollFd(), POLLOUT, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        output.writeSome();
    }
}

int flagsOf(int fd) { return ::fcntl(fd, F_GETFL); }

TEST(ProgramOutput, WritesEveryLineInOrderToAReader) {
    for (const Kind kind : {Kind::pipe, Kind::terminal, Kind::socket, Kind::file}) {
        SCOPED_TRACE(nameOf(kind));
        Channel channel(kind);
        ASSERT_GE(channel.out, 0);
        const std::vector<std::string> lines = manyLines();
        std::string got;
        {
            LineOutput output(channel.out);
            output.add(lines);
            std::thread reader([&] { got = channel.read(joined(lines).size()); });
            writeUntilEmpty(output);
            reader.join();
            EXPECT_EQ(output.dropped(), 0u);
        }

        EXPECT_EQ(got, joined(lines));
    }
}

TEST(ProgramOutput, NeverWaitsOnAnOutputNobodyReadsAndGivesItAllOnceRead) {
    for (const Kind kind : {Kind::pipe, Kind::terminal, Kind::socket}) {
        SCOPED_TRACE(nameOf(kind));
        Channel channel(kind);
        ASSERT_GE(channel.out, 0);
        const int flags = flagsOf(channel.out);
        const std::vector<std::string> lines = manyLines();
        LineOutput output(channel.out);
        output.add(lines);

        // Returns with the output full: a wait here would never end.
        output.writeSome();
        output.writeSome();

        EXPECT_FALSE(output.empty());
        // Others that share the description (a shell on the terminal, say)
        // still wait as they expect.
        EXPECT_EQ(flagsOf(channel.out), flags);
        std::string got;
        std::thread reader([&] { got = channel.read(joined(lines).size()); });
        writeUntilEmpty(output);
        reader.join();
        EXPECT_EQ(got, joined(lines));
        EXPECT_EQ(output.dropped(), 0u);
    }
}

// A stop whose time runs short while lines wait: a line the output took in
// part is finished, the rest are counted, and a last line follows them.
TEST(ProgramOutput, WhenTimeRunsShortWhatWaitsIsCountedAndTheLineCutShortFinished) {
    for (const Kind kind : {Kind::pipe, Kind::terminal, Kind::socket, Kind::file}) {
        SCOPED_TRACE(nameOf(kind));
        Channel channel(kind);
        ASSERT_GE(channel.out, 0);
        const std::vector<std::string> lines = manyLines();
        LineOutput output(channel.out);
        output.add(lines);
        output.writeSome();  // as far as the output takes them, nobody reading

        output.dropWaiting();
        output.add({"stopped"});
        std::string got;
        std::thread reader([&] { got = channel.read(joined(lines).size() + 8); });
        writeUntilEmpty(output);
        channel.closeOut();  // the end: the reader need not wait for more
        reader.join();

        // Whole lines, in order, the first of those given.
        ASSERT_GE(got.size(), 8u);
        EXPECT_EQ(got.substr(got.size() - 8), "stopped\n");
        const std::string shown = got.substr(0, got.size() - 8);
        EXPECT_EQ(shown, joined(lines).substr(0, shown.size()));
        const auto shownLines = static_cast<uint64_t>(std::count(shown.begin(), shown.end(), '\n'));
        EXPECT_EQ(shownLines + output.dropped(), lines.size());
        if (kind != Kind::file) {
            EXPECT_GT(output.dropped(), 0u);  // more than the output holds
        }
    }
}

TEST(ProgramOutput, CountsTheLinesOfAnOutputWhoseReaderWentAway) {
    for (const Kind kind : {Kind::pipe, Kind::terminal, Kind::socket}) {
        SCOPED_TRACE(nameOf(kind));
        Channel channel(kind);
        ASSERT_GE(channel.out, 0);
        LineOutput output(channel.out);
        output.add({"one", "two"});
        channel.closeIn();

        // A pipe's write would end the program by SIGPIPE here.
        output.writeSome();
        output.add({"three"});
        output.writeSome();

        EXPECT_TRUE(output.empty());
        EXPECT_EQ(output.pollFd(), -1);  // nothing left to wait for
        EXPECT_EQ(output.dropped(), 3u);
    }
}

TEST(ProgramOutput, CountsTheLinesOfAnOutputClosedBeforeItStarted) {
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::close(fds[0]);
    ::close(fds[1]);  // a descriptor number that names nothing now
    LineOutput output(fds[1]);
    output.add({"one", "two"});
    output.writeSome();

    EXPECT_TRUE(output.empty());
    EXPECT_EQ(output.dropped(), 2u);
}

}  // namespace
