# Cross build of ZQE.dll for 64-bit Windows with MinGW-w64 (posix threads).
# Wine runs its programs on every x86-64 kernel (wine64), unlike the 32-bit
# build's, which need the kernel's 32-bit emulation.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The loader itself, not the `wine` script: the script picks the 32-bit
# loader whenever wine32 is installed, even where the kernel cannot run it.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)

set(ZQE_HOST_PACKAGE_PREFIX /usr CACHE PATH "Prefix of the build machine's header-only CMake packages")
set(ZQE_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, compiled for Windows")
