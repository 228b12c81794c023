# Cross-building Windows programs (x86-64) on Debian with mingw-w64
# (g++-mingw-w64-x86-64-posix: GCC with the POSIX thread model, so std::thread works).
# Every program is linked statically and runs alone, without the compiler's DLLs beside it.
# The programs the build runs itself (table generators) and the tests run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_kv5_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_kv5_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_kv5_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_kv5_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_kv5_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian installs wine64 outside PATH.
find_program(KV5_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KV5_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KV5_WINE64})
endif()

# pkg-config must not hand the build the host's Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${_kv5_mingw}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
