// memory: what happens when memory runs out.
//
// korvex replaces the global operator new (memory.cpp): a request that
// cannot be had throws AllocationFailure, a std::bad_alloc that carries the
// size asked for. A place with a message of its own for a failed allocation
// catches std::bad_alloc there; any other failure unwinds to the driver,
// which ends the run with "allocating %llu bytes\n" and that size (the
// temporary files removed, status 1). So no allocation failure ends the
// process any other way. Over-aligned requests keep the library's operator
// new; korvex makes none.
#pragma once

#include <cstdint>
#include <exception>
#include <new>

struct AllocationFailure : std::bad_alloc {
    explicit AllocationFailure(uint64_t bytes) : bytes(bytes) {}
    const char *what() const noexcept override { return "allocation failure"; }
    uint64_t bytes;  // the size of the request that failed
};

// The size of the request behind a failed allocation `e`: its own for an
// AllocationFailure; otherwise (a container asked beyond its maximum size,
// an array size that overflows) the largest size.
uint64_t failed_allocation_bytes(const std::exception &e);
