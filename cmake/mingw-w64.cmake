# Cross-builds for 64-bit Windows with the MinGW-w64 compilers (Debian package
# g++-mingw-w64-x86-64). The core and quorvat-decode need no Qt:
#   cmake -S . -B build-mingw -G Ninja --toolchain cmake/mingw-w64.cmake \
#     -DQUORVAT_GUI=OFF -DQUORVAT_TESTS=OFF -DQUORVAT_BENCH=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX thread model gives std::thread and std::mutex. The C compiler is
# for GoogleTest's project, built from its sources in the tests' cross-build.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime libraries go into the program, so it runs without MinGW's DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
