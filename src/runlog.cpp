#include "runlog.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform.h"

// An argument holding one of these is quoted, so that the log line can be
// split into its arguments again.
static const char quote_trigger_chars[] = " ,*";

static const int log_open_attempts = 11;

std::string escape_arg(const char *text) {
    std::string escaped;
    if (!text)
        return escaped;
    for (const char *p = text; *p; p++) {
        if (*p == '\\' || *p == '"')
            escaped += '\\';
        escaped += *p;
    }
    return escaped;
}

static void append_item(std::string &entry, const char *arg) {
    entry += ' ';
    if (!strpbrk(arg, quote_trigger_chars)) {
        entry += arg;
        return;
    }
    const char *equals = strchr(arg, '=');
    if (strncmp(arg, "--", 2) == 0 && equals) {
        // "--name=value": the name stays bare, only the value is quoted.
        entry.append(arg, equals + 1 - arg);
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
    // the same time never interleave.
    std::string entry = local_date_time() + run_log_items(argc, argv);
    for (int attempt = 0; attempt < log_open_attempts; attempt++)
        if (platform_append_file(log_path, entry))
            return;
    fputs("No logfile entry\n", stderr);
}
