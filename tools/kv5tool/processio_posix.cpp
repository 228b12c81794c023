/*
 * Hands on the arguments and standard input unconverted; an argc of 0 gives an empty list.
 */
#include "processio.h"

#include <unistd.h>

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

FileResult readStandardInputBytes(size_t maxBytes, std::vector<uint8_t>& bytes)
{
    return readDescriptorBytes(STDIN_FILENO, maxBytes, bytes);
}

void binaryStandardOutput() {}
