# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64).
#
# The win32 thread model is preferred: the saver has one thread, and that model needs no
# winpthread DLL. Everything of the compiler's own is linked statically, so the executable
# imports system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZIBEL_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(ZIBEL_MINGW_CXX NAMES ${ZIBEL_MINGW_TRIPLE}-g++-win32 ${ZIBEL_MINGW_TRIPLE}-g++ REQUIRED)
find_program(ZIBEL_MINGW_CC NAMES ${ZIBEL_MINGW_TRIPLE}-gcc-win32 ${ZIBEL_MINGW_TRIPLE}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${ZIBEL_MINGW_CXX})
set(CMAKE_C_COMPILER ${ZIBEL_MINGW_CC})
set(CMAKE_RC_COMPILER ${ZIBEL_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZIBEL_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The linker would stamp each PE header with the time of the link; without it, the same
# source gives the same bytes (a release must be reproducible).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
