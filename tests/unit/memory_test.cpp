// Allocation failures: the replacement operator new reports the size it was
// asked for, whatever form of new asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "memory.h"

TEST(Memory, FailedRequestCarriesItsSize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer ends the process itself on a request this large";
#else
    // More than any address space holds: 2^62 bytes, or with a 32-bit
    // size_t all of it but a page.
    const size_t huge = sizeof(size_t) >= 8 ? (size_t)(1ull << 62) : SIZE_MAX - 4095;
    // A vector refuses a size beyond max_size() (2^31 - 1 with a 32-bit
    // size_t) without asking for the memory.
    if (huge <= std::vector<char>().max_size()) {
        try {
            std::vector<char> v;
            v.reserve(huge);
            // The block escapes, so that no compiler may leave the unused
            // allocation out (clang with libc++ does).
            char *volatile escaped = v.data();
            (void)escaped;
            FAIL() << "a reservation of " << huge << " bytes succeeded";
        } catch (const std::bad_alloc &e) {
            EXPECT_EQ(failed_allocation_bytes(e), huge);
        }
    }
    // Called through pointers the compiler cannot see through: a new
    // expression whose result is unused may be left out altogether.
    void *(*volatile array_new)(std::size_t) = &::operator new[];
    try {
        ::operator delete[](array_new(huge + 8));
        FAIL() << "an array of " << huge + 8 << " bytes was allocated";
    } catch (const std::bad_alloc &e) {
        EXPECT_EQ(failed_allocation_bytes(e), huge + 8);
    }
    // The non-throwing forms give null instead.
    void *(*volatile nothrow_new)(std::size_t, const std::nothrow_t &) noexcept = &::operator new;
    EXPECT_EQ(nothrow_new(huge, std::nothrow), nullptr);
#endif
}

// A request beyond what a container can ask for has no size of its own.
TEST(Memory, RequestBeyondAnyLimitCountsAsTheLargest) {
    try {
        std::vector<double> v;
        v.reserve(v.max_size() + 1);
        FAIL();
    } catch (const std::length_error &e) {
        EXPECT_EQ(failed_allocation_bytes(e), UINT64_MAX);
    }
}
