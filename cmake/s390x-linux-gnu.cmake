# Cross build for big-endian IBM Z (s390x) Linux with Debian's cross compiler (g++-s390x-linux-gnu),
# tested under qemu-user (Debian's qemu-user-static):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
#   cmake --build build-s390x && ctest --test-dir build-s390x
set(KORVEX_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(KORVEX_QEMU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
