#pragma once
// A named pipe (FIFO) in the file system, for tests of readers that must refuse one. Windows
// has no such thing: its pipes live in a namespace of their own, not among the user's files.
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#ifdef _WIN32
inline constexpr bool kNamedPipesInFileSystem = false;
#else
inline constexpr bool kNamedPipesInFileSystem = true;
#endif

// Makes a named pipe at path; false where that failed or the system has none.
inline bool makeNamedPipe([[maybe_unused]] const std::string& path)
{
#ifdef _WIN32
    return false;
#else
    return ::mkfifo(path.c_str(), 0644) == 0;
#endif
}
