// Placeholder until the POSIX platform layer lands.
#include "platform.h"
#include <cstdlib>
void platform_init_locale() {}
bool platform_show_help_through_pager(const char *, const std::string &) { abort(); }
bool platform_append_file(const char *, const std::string &) { abort(); }
bool platform_file_identity(const char *, FileIdentity &) { abort(); }
FILE *platform_create_temp_beside(const std::string &, std::string &) { abort(); }
bool platform_replace_file(const std::string &, const std::string &) { abort(); }
void platform_remove_file(const std::string &) { abort(); }
FILE *platform_open_read(const char *) { abort(); }
const char platform_path_separators[] = "/";
