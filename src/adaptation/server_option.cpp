#include "adaptation/server_option.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstring>

#include "adaptation/adaptation.h"
#include "platform/socket.h"

namespace adaptation {
namespace {
constexpr char kOption[] = "--adaptation-server";
constexpr size_t kOptionLength = sizeof kOption - 1;
}  // namespace

bool takeServerOption(int* argc, char** argv, const char** error) {
    uint32_t address = adaptServerAddress;
    int kept = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        if (std::strcmp(arg, kOption) == 0) {
            if (i + 1 >= *argc) {
                *error = "--adaptation-server needs an IPv4 address";
                return false;
            }
            value = argv[++i];
        } else if (std::strncmp(arg, kOption, kOptionLength) == 0 && arg[kOptionLength] == '=') {
            value = arg + kOptionLength + 1;
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        address = platform::inetAddr(value);
        if (address == INADDR_NONE) {
            *error = "--adaptation-server: not a dotted IPv4 address";
            return false;
        }
    }
    argv[kept] = nullptr;
    *argc = kept;
    adaptServerAddress = address;
    return true;
}

}  // namespace adaptation
