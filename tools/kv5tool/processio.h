#pragma once
// What kv5tool takes from and gives to the process it runs in: its arguments as UTF-8 and its
// standard streams as bytes. One implementation per system (processio_posix.cpp,
// processio_win.cpp).
#include "common/fileio.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The words after the program name, in UTF-8. On Windows they come from the wide command line,
// since argv there is in the console's code page and loses what that cannot spell.
[[nodiscard]] std::vector<std::string> commandLineArguments(int argc, char** argv);

// Reads at most maxBytes of standard input as they are (no line-end translation).
[[nodiscard]] FileResult readStandardInputBytes(size_t maxBytes, std::vector<uint8_t>& bytes);

// Makes standard output take bytes as they are from now on (no "\n" to "\r\n"), before a file
// is written to it. Does nothing where the system never translates.
void binaryStandardOutput();
