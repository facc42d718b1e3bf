// The tool's command-line option that points the adaptation client at a
// server: "--adaptation-server ADDRESS" or "--adaptation-server=ADDRESS",
// ADDRESS a dotted IPv4 address. Read before the dialog framework sees the
// arguments.
#pragma once

namespace adaptation {

// Takes every occurrence of the option out of argv (argc shrinks, argv stays
// null-terminated) and sets adaptServerAddress from the last one. False, with
// *error saying why, when the option lacks its address or the address is not
// a dotted IPv4 address: adaptServerAddress is then unchanged, argv may be
// half rearranged, and the caller is expected to stop.
bool takeServerOption(int* argc, char** argv, const char** error);

}  // namespace adaptation
