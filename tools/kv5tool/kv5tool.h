#pragma once
// kv5tool, the editor's command-line companion: packs and checks firmware streams, shows and
// makes sound programs and controller maps, speaks text as allophones and talks to the
// instrument over MIDI, all with the editor's own model code.
#include <ostream>
#include <span>
#include <string>

// Runs one command line (the words after the program name). Results go to out, messages to
// err. Returns the process exit code: 0 done, 1 bad input or files, 2 bad usage.
int run(std::span<const std::string> args, std::ostream& out, std::ostream& err);
