# Cross build for 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu),
# tested under qemu-user (Debian's qemu-user-static):
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
#   cmake --build build-i686 && ctest --test-dir build-i686
set(KORVEX_CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KORVEX_QEMU i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
