/*
 * Turns comment lines of a coefficient file into a kind and a list of names, and splits option
 * lists the same way. Both go through split_record, with its flag set differently, and names lines
 * also go through the repeat check.
 */
#include "names.h"

#include <unordered_set>

#include "fields.h"

NamesLine parse_names_line(std::string_view line) {
    NamesLine r;
    static constexpr std::string_view variables = "# variables:", factors = "# factors:";
    if (line.starts_with(variables)) {
        r.kind = NamesKind::variables;
        line.remove_prefix(variables.size());
    } else if (line.starts_with(factors)) {
        r.kind = NamesKind::factors;
        line.remove_prefix(factors.size());
    } else {
        // Any other comment line comes back as kind none, with no names and no error.
        return r;
    }
    // The repeat check runs only after a clean split, so a quoting error is never replaced by a
    // repeat error.
    if (split_record(line, ',', true, r.names, r.error))
        if (const std::string *twice = repeated_name(r.names))
            r.error = repeated_name_error(*twice);
    return r;
}

const std::string *repeated_name(const std::vector<std::string> &names) {
    // The views point into `names`, which outlives the set. For {a, b, a}, the second "a" is
    // returned.
    std::unordered_set<std::string_view> seen;
    for (const std::string &name : names)
        if (!seen.insert(name).second)
            return &name;
    return nullptr;
}

std::string repeated_name_error(const std::string &name) {
    return "\"" + name + "\" is named twice";
}

bool parse_option_list(std::string_view list, std::vector<std::string> &items,
                       std::string &error) {
    return split_record(list, ',', false, items, error);
}
