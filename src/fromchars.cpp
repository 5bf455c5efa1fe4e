// The portable text-to-double conversion: the extent by the rules of
// std::from_chars, the value from strtod.
#include "fromchars.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_xdigit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The end of the number at [p, last), or nullptr when it holds no digit.
const char *number_end(const char *p, const char *last, bool hex) {
    auto digit = hex ? is_xdigit : is_digit;
    bool any = false;
    while (p < last && digit(*p)) {
        ++p;
        any = true;
    }
    if (p < last && *p == '.') {
        ++p;
        while (p < last && digit(*p)) {
            ++p;
            any = true;
        }
    }
    if (!any)
        return nullptr;
    const char marker = hex ? 'p' : 'e';
    if (p < last && (*p | 0x20) == marker) {
        const char *q = p + 1;
        if (q < last && (*q == '+' || *q == '-'))
            ++q;
        if (q < last && is_digit(*q)) {
            while (q < last && is_digit(*q))
                ++q;
            p = q;
        }
    }
    return p;
}

}  // namespace

std::from_chars_result parse_double_portable(const char *first, const char *last, double &value,
                                             std::chars_format format) {
    const bool hex = format == std::chars_format::hex;
    const char *end = number_end(first, last, hex);
    if (!end)
        return {first, std::errc::invalid_argument};
    // strtod wants a C string, and reads hexadecimal after "0x". Numbers of
    // real data fit the buffer on the stack.
    char small[128];
    std::string large;
    const size_t length = (size_t)(end - first) + (hex ? 2 : 0);
    char *text = small;
    if (length + 1 > sizeof small) {
        large.resize(length + 1);
        text = large.data();
    }
    char *t = text;
    if (hex) {
        *t++ = '0';
        *t++ = 'x';
    }
    memcpy(t, first, (size_t)(end - first));
    text[length] = '\0';
    errno = 0;
    const double v = strtod(text, nullptr);
    // ERANGE also comes with a subnormal result, which is a value.
    if (errno == ERANGE && (v == 0.0 || std::isinf(v)))
        return {end, std::errc::result_out_of_range};
    value = v;
    return {end, std::errc{}};
}
