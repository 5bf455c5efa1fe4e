// The replacement of the global operator new and delete (see memory.h).
//
// Every form that allocates without extra alignment is replaced, each with
// its matching delete, so that the whole set works on malloc and free (the
// sanitizers then pair them like any other malloc and free).
#include "memory.h"

#include <cstdlib>

uint64_t failed_allocation_bytes(const std::exception &e) {
    if (const AllocationFailure *failure = dynamic_cast<const AllocationFailure *>(&e))
        return failure->bytes;
    return UINT64_MAX;
}

static void *allocate(std::size_t size) {
    void *p = malloc(size ? size : 1);
    if (!p)
        throw AllocationFailure(size);
    return p;
}

static void *allocate_or_null(std::size_t size) noexcept { return malloc(size ? size : 1); }

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return allocate_or_null(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return allocate_or_null(size);
}

void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, std::size_t) noexcept { free(p); }
void operator delete[](void *p, std::size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }
