/*
 * Hands the command line to run() and returns its exit code after flushing standard output.
 */
#include "kv5tool.h"
#include "processio.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args = commandLineArguments(argc, argv);
    const int code = run(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
