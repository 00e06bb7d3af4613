# Cross build for Windows x86-64 with mingw-w64 (the posix-threads variant, so that std::thread
# and std::mutex work). The runtime is linked statically: the executables need no DLL that
# Windows does not ship. Test programs run under Wine through cmake/wine-run.sh.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMERIK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMERIK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMERIK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMERIK_MINGW}-windres)

# Look for libraries and headers in the mingw tree only; programs come from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LUMERIK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# g++ 12 in C++23 mode defines std::type_info::operator== inline, while the static libstdc++
# (built in an older mode) holds an out-of-line copy of the same function; both are the same
# code, and the linker is told to take one. Duplicates of our own symbols are still caught by
# the native builds, which link without this.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")

# ctest and test discovery run the .exe files under Wine, with a prefix of this build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
