// A stream that holds `text`: a temporary file, at its start.
#pragma once

#include <cstdio>
#include <string>

inline FILE *stream_of(const std::string &text) {
    FILE *f = tmpfile();
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    return f;
}
