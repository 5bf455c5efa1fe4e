#include "names.h"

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
        return r;
    }
    split_record(line, ',', true, r.names, r.error);
    return r;
}

bool parse_option_list(std::string_view list, std::vector<std::string> &items,
                       std::string &error) {
    return split_record(list, ',', false, items, error);
}
