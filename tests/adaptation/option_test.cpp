// The tool's --adaptation-server option, taken out of the arguments before
// the dialog framework sees them.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adaptation/adaptation.h"
#include "adaptation/server_option.h"
#include "platform/socket.h"

namespace {

struct Outcome {
    bool ok;
    std::vector<std::string> left;
    uint32_t address;
};

Outcome run(std::vector<std::string> args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    const char* error = nullptr;
    adaptServerAddress = htonl(INADDR_LOOPBACK);
    Outcome o{adaptation::takeServerOption(&argc, argv.data(), &error), {}, adaptServerAddress};
    if (o.ok) {
        // On success argc counts only the kept arguments, and argv[argc] must still be null.
        for (int i = 0; i < argc; ++i) o.left.push_back(argv[static_cast<size_t>(i)]);
        EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
    } else {
        // A refusal must come with an error text.
        EXPECT_NE(error, nullptr);
    }
    adaptServerAddress = htonl(INADDR_LOOPBACK);
    return o;
}

TEST(ServerOption, SetsTheAddressAndLeavesTheOtherArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> left;
        const char* address;
    };
    // Both the separate and the joined form are removed wherever they stand. With two, the last
    // address wins, and with none the address stays 127.0.0.1.
    const Case cases[] = {
        {"none", {"tool", "-style", "fusion"}, {"tool", "-style", "fusion"}, "127.0.0.1"},
        {"separate",
         {"tool", "--adaptation-server", "127.0.0.2", "-style", "fusion"},
         {"tool", "-style", "fusion"},
         "127.0.0.2"},
        {"joined",
         {"tool", "-reverse", "--adaptation-server=127.0.0.4"},
         {"tool", "-reverse"},
         "127.0.0.4"},
        {"last one counts",
         {"tool", "--adaptation-server", "127.0.0.2", "--adaptation-server=127.0.0.3"},
         {"tool"},
         "127.0.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(c.args);
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(o.left, c.left);
        EXPECT_EQ(o.address, platform::inetAddr(c.address));
    }
}

TEST(ServerOption, RefusesAMissingOrMalformedAddress) {
    // A missing value, a host name, a three-part address and an empty value are each refused.
    const std::vector<std::string> bad[] = {
        {"tool", "--adaptation-server"},
        {"tool", "--adaptation-server", "adapt.example"},
        {"tool", "--adaptation-server=1.2.3"},
        {"tool", "--adaptation-server="},
    };
    for (const auto& args : bad) {
        // The last argument names the case in any failure message.
        SCOPED_TRACE(args.back());
        EXPECT_FALSE(run(args).ok);
    }
}

}  // namespace
