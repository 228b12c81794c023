#pragma once
// An environment variable set for a test's scope and removed at its end (setenv/unsetenv on
// POSIX, _putenv_s on Windows, where an empty value removes it).
#include <cstdlib>
#include <string>
#include <utility>

class ScopedEnv
{
public:
    ScopedEnv(std::string name, const std::string& value) : mName(std::move(name))
    {
#ifdef _WIN32
        ::_putenv_s(mName.c_str(), value.c_str());
#else
        ::setenv(mName.c_str(), value.c_str(), 1);
#endif
    }
    ~ScopedEnv()
    {
#ifdef _WIN32
        ::_putenv_s(mName.c_str(), "");
#else
        ::unsetenv(mName.c_str());
#endif
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string mName;
};
