/*
 * Builds the help text and shows it, then ends the process. `usage_text` puts together the usage
 * line with the program's base name, the fixed option list and the legal notice. `show_usage`
 * either hands that text to the platform pager or writes it to standard output, and exits with a
 * status that depends on `more`.
 */
#include "usage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "platform.h"
#include "version.h"

// One literal with no trailing newline; usage_text adds it.
static const char help_text[] =
    "options:\n"
    "  -a, --all                 Get as many scores in output as nr. of variables.\n"
    "                            (Applies to normal korvex).\n"
    "  -f, --fsc-file=file.fsc   File with factor score coefficients from velmar.\n"
    "  -i, --inverse             Reverses the action.\n"
    "  -e, --extension=ext       New extension for score files.\n"
    "                            Default .sco  or .tad for inverse.\n"
    "  -b, --include-scores=\"1,2,5-6\"\n"
    "                            Include only supplied scores and\n"
    "                            zero remaining scores (applies to inverse korvex).\n"
    "  -m, --no-mean-output      Don't add mean to output (inverse).\n"
    "  -n, --no-mean-input       Don't subtract mean from input (forward).\n"
    "  -g, --global              Use the smallest std.dev. for normalization\n"
    "  -q, --quiet,--silence     Make the program quiet\n"
    "  -h, --help                Shows this help.\n"
    "  -s, --scores=#            How many scores we get (default 3).\n"
    "  -V, --version             Shows the version line and exits.\n"
    "      --csv                 Read and write tables with a header line (CSV);\n"
    "                            columns are found by the names in file.fsc.\n"
    "      --sep=C               Separator of the tables: , ; | tab space (default ,).\n"
    "      --decimal=C           Decimal mark of the tables: . or , (default .).\n"
    "      --na=LIST             Missing values (default \"\",NA,NaN,nan,NULL,.).\n"
    "      --keep=LIST           Columns copied in front of the scores, such as id.\n"
    "      --row-names=WHEN      Rows begin with a name the header lacks: auto\n"
    "                            (quoted, as R writes them), yes or no.\n"
    "      --encoding=NAME       Encoding of the data files without a byte order mark:\n"
    "                            utf-8 (default), latin1, cp1252, macroman, utf-16.\n"
    "\n"
    "Takes a data file and a file with\n"
    "factor score coefficients and\n"
    "produces eigenvalues.\n"
    "With option -i this process is reversed.\n"
    "The program takes a file with eigenvalues\n"
    "and a file with factor score coefficients and\n"
    "produces a data file.";

std::string usage_text(const char *program_path) {
    // Only '/' separates directories here: "/usr/bin/korvex" gives "korvex", and a name without
    // '/' is used whole.
    const char *slash = strrchr(program_path, '/');
    const char *name = slash ? slash + 1 : program_path;
    std::string text = "\nUsage: ";
    text += name;
    text += " -i -s # -f <file.fsc> file1 [file2 ...]\n";
    text += help_text;
    text += '\n';
    // The legal notice: two lines.
    text += "Copyright (C) ";
    // The maintainer string comes from version.h.
    text += korvex_maintainer;
    text += "\nkorvex comes with ABSOLUTELY NO WARRANTY.";
    text += '\n';
    return text;
}

void show_usage(const char *program_path, bool more) {
    // strrchr in usage_text needs a real string, so a null path is replaced by an empty one.
    if (!program_path)  // started with an empty argument vector
        program_path = "";
    std::string text = usage_text(program_path);
    if (!more) {
        // Whatever this run has printed so far comes before the pager's output.
        fflush(stdout);
        // Both streams are flushed so buffered output is not written after, or mixed into, what
        // the pager shows.
        fflush(stderr);
        // A true result means the pager showed the text, so the process ends at once with status
        // 1.
        if (platform_show_in_pager(text))
            exit(1);
        // No pager: the text is printed directly, with the pager's status.
    }
    // Reached with `more` on, or when no pager could be started.
    fwrite(text.data(), 1, text.size(), stdout);
    // Flushed explicitly before exit so the whole text is written.
    flush_standard_output();
    exit(more ? 0 : 1);
}
