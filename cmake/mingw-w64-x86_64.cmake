# Cross-builds the Windows executable (x86-64) with mingw-w64's POSIX-threads compilers:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KELPIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELPIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELPIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KELPIX_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KELPIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every program built here needs only the system's own DLLs: the GCC runtime and the C++
# library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
# Tests and tools started from ctest run under wine on a Linux host.
find_program(KELPIX_WINE NAMES wine64 wine)
if(KELPIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KELPIX_WINE})
endif()
# printf and its kin are mingw-w64's own C99 ones (%zu, %llu), not the system's msvcrt ones. The
# compiler checks "printf" formats against msvcrt's, so that check is left to the native build,
# which compiles the same format strings.
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 -Wno-format")
