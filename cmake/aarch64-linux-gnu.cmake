# Cross build for arm64 Linux with Debian's own cross compiler (crossbuild-essential-arm64) and
# the arm64 libraries installed through multiarch (libx11-dev:arm64 and the rest).
#
# The test programs run on the build machine under qemu's user-mode emulator, which CTest puts
# in front of every command that names a target of this build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ZIBEL_CROSS_TRIPLE aarch64-linux-gnu)
find_program(ZIBEL_CROSS_CXX NAMES ${ZIBEL_CROSS_TRIPLE}-g++ REQUIRED)
find_program(ZIBEL_CROSS_CC NAMES ${ZIBEL_CROSS_TRIPLE}-gcc REQUIRED)
set(CMAKE_CXX_COMPILER ${ZIBEL_CROSS_CXX})
set(CMAKE_C_COMPILER ${ZIBEL_CROSS_CC})

# The target's .pc files, not the build machine's; pkgconf:arm64 provides this wrapper. What
# they name as a program (wayland-scanner) is the build machine's, which is what must run here.
find_program(PKG_CONFIG_EXECUTABLE NAMES ${ZIBEL_CROSS_TRIPLE}-pkg-config REQUIRED)

# The arm64 loader and libraries are the multiarch ones (libc6:arm64, /lib/ld-linux-aarch64.so.1),
# so the emulator needs no prefix of its own.
find_program(ZIBEL_QEMU qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZIBEL_QEMU})

# Multiarch: headers and libraries of the target sit in the system's own directories
# (/usr/include, /usr/lib/aarch64-linux-gnu), so the root path is the whole system; the
# library architecture keeps the finds to arm64's directories.
set(CMAKE_LIBRARY_ARCHITECTURE ${ZIBEL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# plasma-wayland-protocols holds protocol descriptions only (zibel-idle's idle.xml), the same for
# every architecture, but Debian files its CMake package under the build machine's multiarch
# directory, where the finds above do not look.
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
  OUTPUT_VARIABLE ZIBEL_BUILD_MULTIARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
set(PlasmaWaylandProtocols_DIR /usr/lib/${ZIBEL_BUILD_MULTIARCH}/cmake/PlasmaWaylandProtocols
    CACHE PATH "plasma-wayland-protocols' CMake package (architecture-independent data)")
