# Cross build for 64-bit Windows with Debian's MinGW-w64 toolchain (g++-mingw-w64-x86-64).
# The -posix variants are named because GoogleTest needs their thread support.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TUNLET_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TUNLET_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TUNLET_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TUNLET_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TUNLET_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows test programs under Wine.
find_program(TUNLET_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TUNLET_WINE})
