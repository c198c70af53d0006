# 64-bit Windows programs cross-built with Debian's mingw-w64 (posix threads, so that
# std::thread and std::mutex work). Linked statically: the .exe files need no DLLs.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TELDO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TELDO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TELDO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TELDO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TELDO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run under Wine (scripts/wine-run sets up the prefix).
find_program(TELDO_WINE wine)
if(TELDO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TELDO_WINE})
endif()
