#pragma once
// A file's path in a folder, written with the system's own separator ('\' on Windows, '/'
// elsewhere), so that paths the program shows or keeps look as the user's other paths do.
#include <string>
#include <string_view>

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// folder and name joined by one separator (none is added after a folder that ends in one).
[[nodiscard]] inline std::string joinPath(std::string folder, std::string_view name)
{
    if (folder.empty() || (folder.back() != '/' && folder.back() != kPathSeparator))
        folder += kPathSeparator;
    folder += name;
    return folder;
}
