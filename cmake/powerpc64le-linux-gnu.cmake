# Cross build for 64-bit little-endian POWER Linux with Debian's cross compiler (g++-powerpc64le-linux-gnu),
# tested under qemu-user (Debian's qemu-user-static):
#   cmake -S . -B build-ppc64le -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc64le-linux-gnu.cmake
#   cmake --build build-ppc64le && ctest --test-dir build-ppc64le
set(KORVEX_CROSS_TRIPLET powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(KORVEX_QEMU ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
