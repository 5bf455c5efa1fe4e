// header_hints: why a name the model needs is missing from a table's header
// line, said so that the user can act on it.
//
// korvex matches a model's names with a header's exactly: a name that only
// looks the same may be another column, and neither R nor pandas matches
// such names either. So when a name is missing, the header's names are
// looked through for the one the user most likely meant, and what differs
// is named, also where the eye cannot see it: the case, the blanks, a
// no-break space, the same letters in another Unicode form (composed or
// decomposed), R's check.names (a '.' for each blank or sign), or else the
// nearest name by a few edits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text to put after `the header line has no column "NAME"`: "" when no
// name of `header` is near, else `; did you mean "X"? (what differs)`.
// Names in it are written as show_text writes them.
std::string missing_name_hint(const std::string &name, const std::vector<std::string> &header);

// `text` in double quotes as a user sees it: a quote and a backslash with a
// backslash before them, control characters and NUL as C escapes (\t, \r,
// \n, \0, \x0b), a no-break space as \u00a0; everything else as it is.
std::string show_text(std::string_view text);
