#include "scorefile.h"

#include <cstring>
#include <utility>

std::string score_extension(const std::optional<std::string> &given, bool inverse) {
    std::string extension = ".sco";
    if (given) {
        extension.assign((*given)[0] == '.' ? 0 : 1, '.');
        extension += *given;
    }
    if (inverse && extension == ".sco")
        extension = ".tad";
    return extension;
}

std::string score_file_name(std::string_view data_path, std::string_view extension) {
    size_t base = data_path.find_last_of(platform_path_separators);
    base = base == std::string_view::npos ? 0 : base + 1;
    size_t dot = data_path.rfind('.');
    std::string name;
    if (dot != std::string_view::npos && dot > base)
        name.assign(data_path.substr(0, dot));
    else
        name.assign(data_path);
    name += extension;
    return name;
}

bool names_standard_input(const char *path) { return strcmp(path, "-") == 0; }

ScoreVerdict RunFiles::verdict(const std::string &name) {
    if (!indexed) {
        for (const std::string &p : inputs) {
            input_paths.insert(p);
            FileIdentity id;
            if (platform_file_identity(p.c_str(), id))
                input_ids.insert(id);
        }
        indexed = true;
    }
    FileIdentity id;
    const bool exists = platform_file_identity(name.c_str(), id);
    if (input_paths.count(name) || (exists && input_ids.count(id)))
        return ScoreVerdict::input;
    if (written_paths.count(name) || (exists && written_ids.count(id)))
        return ScoreVerdict::written;
    return ScoreVerdict::write;
}

void RunFiles::record_written(const std::string &name) {
    written_paths.insert(name);
    FileIdentity id;
    if (platform_file_identity(name.c_str(), id))
        written_ids.insert(id);
}

bool ScoreFile::open() {
    out = platform_create_temp_beside(target, temp);
    if (!out)
        return false;
    held = platform_hold_file(target.c_str());
    return true;
}

void ScoreFile::write(const char *text, size_t size) {
    if (out && ok && size && fwrite(text, 1, size, out) != size)
        ok = false;
}

bool ScoreFile::close() {
    if (fflush(out) != 0 || ferror(out))
        ok = false;
    if (ok && replaces())
        platform_start_writeback(out);
    if (fclose(out) != 0)
        ok = false;
    out = nullptr;
    return ok;
}

bool ScoreFile::put_in_place() {
    if (out && !close())
        return false;
    return ok && platform_replace_file(temp, target);
}

int ScoreFile::let_go() { return std::exchange(held, -1); }
