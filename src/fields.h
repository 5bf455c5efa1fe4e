// fields: the record and field grammar shared by tables, the names lines of
// a coefficient file and the lists of options.
//
// A record is one physical line; its LF, and a CR before it, are not part of
// it. Fields are separated by one separator byte (',', ';', '\t', '|'), or by
// runs of blanks (spaces and tabs) for the blank separator, which cannot
// express an empty field except as "". Blanks (spaces, and tabs unless the
// tab separates) around a field are not part of it. A field that begins with
// a double quote is quoted: it runs to the next lone quote, may hold the
// separator, and "" inside stands for one quote; text after its closing
// quote, up to the separator, is kept with it (the field is then not as it
// should be). A quote that does not close by the end of the record it is
// given is an error; a quoted field may hold line breaks where the record
// given holds them (records.h finds where such records end).
//
// Everything here works on the bytes it is given and keeps nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A blank around a field: a space, or a tab unless the tab separates
// (`separator` 0: both are blanks).
inline bool is_field_blank(char c, char separator) {
    return c == ' ' || (c == '\t' && separator != '\t');
}

inline const char *skip_field_blanks(const char *p, const char *end, char separator) {
    while (p < end && is_field_blank(*p, separator))
        ++p;
    return p;
}

// The line without its LF and a CR before it.
inline std::string_view record_of(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// One field as read_field finds it.
struct RawField {
    const char *begin = nullptr;  // its bytes, blanks around them dropped
    const char *end = nullptr;
    bool quoted = false;
    bool as_is = true;       // quoted well, or bare without a quote
    bool escapes = false;    // "" inside the quotes
    bool open_quote = false; // the quote does not close on the line
};

// Reads the field of the record [p, end) that starts at p (after a
// separator, or at the start of the record). Returns where the next field
// starts; `more` tells whether there is one.
const char *read_field(const char *p, const char *end, char separator, RawField &f, bool &more);

// The value of a field's bytes [p, end) into `out`: quotes removed, doubled
// quotes made single, text after the closing quote kept.
void unquote(const char *p, const char *end, std::string &out);

// The text of a field as read: its quotes and the doubling inside removed.
std::string field_value(std::string_view bytes);

// Splits one record into its fields, unquoted, blanks around them dropped.
// `strict`: every field is either bare (no quote in it) or quoted with
// nothing after its closing quote, and no field is empty; used for lists of
// names. Returns false, with what is wrong in `error`, for a quote that does
// not close (or, when strict, a field that breaks those rules).
bool split_record(std::string_view line, char separator, bool strict,
                  std::vector<std::string> &fields, std::string &error);

// A line holds nothing but blanks and its line end: no record.
bool is_blank_record(std::string_view line);
