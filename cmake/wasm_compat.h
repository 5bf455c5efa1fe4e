// Included ahead of every source of the WebAssembly build (cmake/wasm.cmake):
// what C++20 promises and emscripten 3.1's C++ library (libc++ 13) lacks,
// the two pieces korvex uses. Native builds never see this file.
#pragma once

#include <charconv>
#include <cstdio>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000
#include <type_traits>

namespace std {

// The compiler's own bit cast, which std::bit_cast is.
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
             is_trivially_copyable_v<From>)
constexpr To bit_cast(const From &from) noexcept {
    return __builtin_bit_cast(To, from);
}

// Only the scientific form with a precision, through the C library's
// printf, whose digits (musl's: exact decimal expansion, rounded to nearest,
// ties to even) are those to_chars promises; both write at least two
// exponent digits.

inline to_chars_result to_chars(char *first, char *last, double value, chars_format format,
                                int precision) {
    char text[400];  // the longest korvex asks for: 17 digits, sign, exponent
    const int n = format == chars_format::scientific && precision >= 0 && precision <= 340
                      ? snprintf(text, sizeof text, "%.*e", precision, value)
                      : -1;
    if (n < 0 || n > last - first)
        return {last, errc::value_too_large};
    __builtin_memcpy(first, text, (size_t)n);
    return {first + n, errc{}};
}

}  // namespace std
#endif
