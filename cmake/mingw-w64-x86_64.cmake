# Cross-builds for 64-bit Windows with the mingw-w64 compilers, and runs what
# it builds through Wine.
#
# The -posix flavour of the compilers is the one whose C++ runtime has
# std::thread and std::mutex. The compiler's own runtime (libgcc, libstdc++,
# winpthread) is linked statically, so a DLL or program needs nothing beside it
# but the system's own libraries.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and packages come only from the target's tree (and any prefix the
# caller adds to CMAKE_FIND_ROOT_PATH), never from the build machine's.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Wine keeps its state in a prefix; a private one under the build tree keeps
# runs apart from each other and from the user's own. WINEDEBUG=-all keeps
# Wine's diagnostics out of the programs' output; the programs are native, so
# Wine need not offer to install its .NET and HTML runtimes, which would wait
# for a user on a machine with a display.
find_program(VELKFILE_WINE NAMES wine wine64 PATHS /usr/lib/wine)
if(VELKFILE_WINE)
  set(VELKFILE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${VELKFILE_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d
    ${VELKFILE_WINE})
endif()
