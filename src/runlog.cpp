#include "runlog.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform.h"

// An argument holding one of these, or a control character, is quoted, so
// that the log line can be split into its arguments again.
static const char quote_trigger_chars[] = " ,*";

static const int log_open_attempts = 11;

// A byte 0x01 to 0x1F or 0x7F (NUL ends an argument).
static bool is_control(char c) { return (unsigned char)c < 0x20 || c == 0x7f; }

// A control character as a backslash and three octal digits ("\012"), so
// that an entry is always one line.
static void append_octal(std::string &out, char c) {
    const unsigned char u = (unsigned char)c;
    out += '\\';
    out += (char)('0' + (u >> 6));
    out += (char)('0' + (u >> 3 & 7));
    out += (char)('0' + (u & 7));
}

std::string escape_arg(const char *text) {
    std::string escaped;
    if (!text)
        return escaped;
    for (const char *p = text; *p; p++) {
        if (is_control(*p)) {
            append_octal(escaped, *p);
            continue;
        }
        if (*p == '\\' || *p == '"')
            escaped += '\\';
        escaped += *p;
    }
    return escaped;
}

static bool needs_quotes(const char *arg) {
    if (strpbrk(arg, quote_trigger_chars))
        return true;
    for (const char *p = arg; *p; p++)
        if (is_control(*p))
            return true;
    return false;
}

static void append_item(std::string &entry, const char *arg) {
    entry += ' ';
    if (!needs_quotes(arg)) {
        entry += arg;
        return;
    }
    const char *equals = strchr(arg, '=');
    if (strncmp(arg, "--", 2) == 0 && equals) {
        // "--name=value": the name stays bare and unescaped, only the value
        // is quoted; a control character in the name is written in octal.
        for (const char *p = arg; p <= equals; p++) {
            if (is_control(*p))
                append_octal(entry, *p);
            else
                entry += *p;
        }
        arg = equals + 1;
    }
    entry += '"';
    entry += escape_arg(arg);
    entry += '"';
}

std::string run_log_items(int argc, char **argv) {
    std::string items;
    for (int i = 0; i < argc; i++)
        append_item(items, argv[i]);
    items += '\n';
    return items;
}

// "%x %X" of the current local time in the environment's time locale.
static std::string local_date_time() {
    platform_init_locale();
    time_t now = time(nullptr);
    const struct tm *local = localtime(&now);
    char buf[30];
    if (!local)
        return "";
    if (strftime(buf, sizeof buf, "%x %X", local) != 0)
        return buf;
    // The locale's text does not fit in 29 characters: the numeric form.
    if (strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", local) != 0)
        return buf;
    return "";
}

void write_run_log(const char *log_path, int argc, char **argv) {
    // The whole entry goes out in one write, so entries of runs that log at
    // the same time never interleave. A failed write is not tried again: a
    // part of the entry may be in the log already.
    std::string entry = local_date_time() + run_log_items(argc, argv);
    for (int attempt = 0; attempt < log_open_attempts; attempt++) {
        AppendResult result = platform_append_file(log_path, entry);
        if (result == AppendResult::written)
            return;
        if (result == AppendResult::not_written)
            break;
    }
    fputs("No logfile entry\n", stderr);
}
