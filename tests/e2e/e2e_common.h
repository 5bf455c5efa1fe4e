// Small builders shared by the end-to-end tests of reading and transforms.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// A value as a score file writes it: "% .7e" with a three-digit exponent,
// and a NaN of either sign as " nan". snprintf serves as an independent
// reference here.
inline std::string sco_value(double v) {
    if (v != v)
        return " nan";
    char buf[64];
    snprintf(buf, sizeof buf, "% .7e", v);
    std::string s = buf;
    size_t e = s.find('e');
    if (e == std::string::npos || s.size() - e != 4)
        return s;
    return s.substr(0, e + 2) + '0' + s.substr(e + 2);  // e+dd -> e+0dd
}

// One score file line of the given values.
inline std::string sco_line(const std::vector<double> &values) {
    std::string line;
    for (size_t i = 0; i < values.size(); i++) {
        if (i)
            line += ' ';
        line += sco_value(values[i]);
    }
    return line + "\n";
}

// A sectioned coefficient file. An empty mean leaves the section out.
inline std::string coeff_file(const std::vector<double> &std, const std::vector<double> &mean,
                              const std::vector<std::vector<double>> &fsc) {
    auto row = [](const std::vector<double> &v) {
        std::string s;
        char buf[64];
        for (size_t i = 0; i < v.size(); i++) {
            snprintf(buf, sizeof buf, "%s%.17g", i ? " " : "", v[i]);
            s += buf;
        }
        return s + "\n";
    };
    std::string text = "[STD]\n" + row(std);
    if (!mean.empty())
        text += "[MEAN]\n" + row(mean);
    text += "[FSC_SORTED]\n";
    for (auto &r : fsc)
        text += row(r);
    return text;
}

inline std::vector<std::vector<double>> identity(size_t n) {
    std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; i++)
        m[i][i] = 1.0;
    return m;
}

// Standard output after the banner line.
inline std::string after_banner(const std::string &out) {
    size_t nl = out.find('\n');
    return nl == std::string::npos ? "" : out.substr(nl + 1);
}
