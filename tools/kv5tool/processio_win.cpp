#include "processio.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>
#include <windows.h>

#include <shellapi.h>

namespace {

std::string narrow(const wchar_t* text)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(length - 1)); // without the terminating zero
    return utf8;
}

} // namespace

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) // no memory for the split: the narrow arguments are better than none
        return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return args;
}

FileResult readStandardInputBytes(size_t maxBytes, std::vector<uint8_t>& bytes)
{
    ::_setmode(::_fileno(stdin), _O_BINARY);
    return readDescriptorBytes(::_fileno(stdin), maxBytes, bytes);
}

void binaryStandardOutput()
{
    // What is already written keeps its line ends; the file's bytes follow unchanged.
    std::cout.flush();
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}
