// The program's entry point: takes the tool's own option out of the
// arguments, then the framework runs the application object.
#include <cstdio>

#include "adaptation/server_option.h"
#include "framework/winapp.h"

int main(int argc, char** argv) {
    const char* error = nullptr;
    if (!adaptation::takeServerOption(&argc, argv, &error)) {
        std::fprintf(
            stderr, "zelvorn-tool: %s\nusage: zelvorn-tool [--adaptation-server ADDRESS]\n", error);
        return 2;
    }
    return AfxWinMain(argc, argv);
}
