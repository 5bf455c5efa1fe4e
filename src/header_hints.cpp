// Names are compared as code points (UTF-8 decoded; a byte that is no UTF-8
// stands for itself), after the one change each test undoes.
#include "header_hints.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "unicode_nfd.h"

namespace {

constexpr std::string_view NBSP = "\xC2\xA0";

// The code points of `s`; a byte that begins no valid sequence is taken as
// 0xDC00 + the byte (no code point of valid UTF-8 text).
std::u32string code_points(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = (unsigned char)s[i];
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = n > 0 && i + n <= s.size();
        char32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
        for (size_t k = 1; ok && k < n; k++) {
            const unsigned char c = (unsigned char)s[i + k];
            ok = (c >> 6) == 2;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok) {
            out += char32_t(0xDC00 + b);
            i++;
            continue;
        }
        out += cp;
        i += n;
    }
    return out;
}

// The canonical decomposition of the letters the table knows.
std::u32string decomposed(std::string_view s) {
    std::u32string out;
    for (char32_t cp : code_points(s)) {
        const auto *end = std::end(UNICODE_NFD);
        const auto *e = std::lower_bound(std::begin(UNICODE_NFD), end, cp,
                                         [](const NfdEntry &a, char32_t c) { return a.code < c; });
        if (e != end && e->code == cp)
            out += code_points(e->nfd);
        else
            out += cp;
    }
    return out;
}

std::string replaced(std::string_view s, std::string_view what, std::string_view with) {
    std::string out;
    for (size_t at = 0;;) {
        const size_t next = s.find(what, at);
        out.append(s.substr(at, next - at));
        if (next == std::string_view::npos)
            return out;
        out.append(with);
        at = next + what.size();
    }
}

// Runs of blanks made one blank, none at either end.
std::string squeezed(std::string_view s) {
    std::string out;
    for (char c : s) {
        const bool blank = c == ' ' || c == '\t';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::u32string lower(std::u32string s) {
    for (char32_t &c : s)
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
    return s;
}

// R's make.names: every character but letters, digits, '.' and '_' made
// '.', and an "X" before a name that does not begin with a letter or a '.'
// without a digit after it.
std::string r_name(std::string_view s) {
    std::string out;
    for (char c : s) {
        const unsigned char u = (unsigned char)c;
        out += (isalnum(u) && u < 0x80) || c == '.' || c == '_' ? c : '.';
    }
    const bool letter = !out.empty() && isalpha((unsigned char)out[0]);
    const bool dot = !out.empty() && out[0] == '.' && !(out.size() > 1 && isdigit((unsigned char)out[1]));
    if (letter || dot)
        return out;
    // Built by appending, not by insert: GCC 12 warns falsely (-Wrestrict).
    std::string named = "X";
    named.append(out);
    return named;
}

// Edits (insert, delete, replace one code point) from a to b.
size_t distance(const std::u32string &a, const std::u32string &b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// What differs between the model's `name` and the header's `h`, for the
// differences with a name; "" when none of them explains it.
std::string difference(const std::string &name, const std::string &h) {
    if (h.find(NBSP) != std::string::npos && squeezed(replaced(h, NBSP, " ")) == squeezed(name))
        return "the header's has a no-break space (U+00A0)";
    if (name.find(NBSP) != std::string::npos && squeezed(replaced(name, NBSP, " ")) == squeezed(h))
        return "the model's has a no-break space (U+00A0)";
    if (squeezed(h) == squeezed(name))
        return "the blanks differ";
    const std::u32string a = decomposed(name), b = decomposed(h);
    if (a == b) {
        return code_points(h).size() > code_points(name).size()
                   ? "the same letters, decomposed (Unicode NFD) in the header, composed (NFC) in the model"
                   : "the same letters, composed (Unicode NFC) in the header, decomposed (NFD) in the model";
    }
    if (lower(a) == lower(b))
        return "the case differs";
    if (r_name(name) == h)
        return "R's check.names writes '.' for blanks and signs";
    if (r_name(h) == name)
        return "the model's name is written as R's check.names writes it";
    return "";
}

}  // namespace

std::string show_text(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); i++) {
        const unsigned char c = (unsigned char)text[i];
        if (text.substr(i, 2) == NBSP) {
            out += "\\u00a0";
            i++;
            continue;
        }
        const char *named = c == '"' ? "\\\"" : c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\r' ? "\\r"
                          : c == '\n' ? "\\n" : c == 0 ? "\\0" : nullptr;
        if (named) {
            out += named;
        } else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

std::string missing_name_hint(const std::string &name, const std::vector<std::string> &header) {
    for (const std::string &h : header) {
        const std::string why = difference(name, h);
        if (!why.empty())
            return "; did you mean " + show_text(h) + "? (" + why + ")";
    }
    // The nearest name, if a few edits make it: one for a short name, up to
    // three for a long one.
    const std::u32string a = code_points(name);
    const size_t most = a.size() < 3 ? 0 : std::clamp<size_t>(a.size() / 4, 1, 3);
    const std::string *best = nullptr;
    size_t best_distance = most + 1;
    for (const std::string &h : header) {
        const size_t d = distance(lower(a), lower(code_points(h)));
        if (d < best_distance) {
            best_distance = d;
            best = &h;
        }
    }
    return best ? "; did you mean " + show_text(*best) + "?" : "";
}
