// buffer: a growable array of a trivial type whose new elements are left
// uninitialised, so that its memory is touched only where it is written.
//
// std::vector zeroes every element it adds; for the large buffers of the
// data road (a block of text, a block's score text, a group of rows), which
// are sized for the most they may hold and then fill in part, zeroing would
// touch every page of them, and on some machines a first touch costs more
// than the work done in the page.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

template <class T>
class Buffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    T *data() { return items.get(); }
    const T *data() const { return items.get(); }
    size_t size() const { return count; }

    // Room for at least `n` elements. The first `keep` elements (at most
    // size()) keep their values; the others are undefined. Grows by half
    // again at least, so that a buffer grown step by step is copied rarely.
    void reserve(size_t n, size_t keep = 0) {
        if (n <= count)
            return;
        n = std::max(n, count + count / 2);
        // new T[n] leaves trivial elements uninitialised, as
        // std::make_unique_for_overwrite would (which libc++ 14 lacks).
        std::unique_ptr<T[]> more(new T[n]);
        if (keep)
            memcpy(more.get(), items.get(), keep * sizeof(T));
        items = std::move(more);
        count = n;
    }

private:
    std::unique_ptr<T[]> items;
    size_t count = 0;
};
