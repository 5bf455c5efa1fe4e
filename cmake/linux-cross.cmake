# What the Linux cross builds share; included by aarch64-linux-gnu.cmake,
# powerpc64le-linux-gnu.cmake, s390x-linux-gnu.cmake and i686-linux-gnu.cmake
# after they set KORVEX_CROSS_TRIPLET (Debian's name of the cross compiler,
# g++-TRIPLET), CMAKE_SYSTEM_PROCESSOR and KORVEX_QEMU (qemu-user's name of
# the processor).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KORVEX_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${KORVEX_CROSS_TRIPLET}-g++)

# Headers and libraries of the target only; programs (git, qemu) of the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVEX_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static programs: they run under qemu-user without the target's shared
# libraries, and can be copied to such a machine as they are.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest runs the tests under qemu-user (Debian's qemu-user-static, or
# qemu-user), and so do the end-to-end tests with korvex (KORVEX_EMULATOR).
find_program(KORVEX_QEMU_PROGRAM NAMES qemu-${KORVEX_QEMU}-static qemu-${KORVEX_QEMU})
if(KORVEX_QEMU_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEX_QEMU_PROGRAM})
endif()

# GoogleTest built with the cross compiler, from Debian's googletest package.
if(EXISTS /usr/src/googletest/CMakeLists.txt)
  set(KORVEX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
endif()
