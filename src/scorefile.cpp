#include "scorefile.h"

#include <algorithm>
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
    // A compression suffix goes first: new.csv.gz is new.csv's data.
    for (const std::string_view suffix : {".gz", ".zst", ".xz"}) {
        const size_t n = suffix.size();
        if (data_path.size() < base + n + 1)
            continue;
        const std::string_view tail = data_path.substr(data_path.size() - n);
        bool same = true;
        for (size_t i = 0; i < n; i++)
            same = same && (tail[i] | 0x20) == suffix[i];
        if (same) {
            data_path.remove_suffix(n);
            break;
        }
    }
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

// The identity of the directory of `path` and the name in it.
static bool place_of(const std::string &path, std::pair<FileIdentity, std::string> &place) {
    const size_t end = path.find_last_of(platform_path_separators);
    const std::string dir = end == std::string::npos ? "." : path.substr(0, end + 1);
    place.second = end == std::string::npos ? path : path.substr(end + 1);
    return platform_file_identity(dir.c_str(), place.first);
}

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
    if (!written_places.empty()) {
        std::pair<FileIdentity, std::string> place;
        if (place_of(name, place) &&
            std::find(written_places.begin(), written_places.end(), place) != written_places.end())
            return ScoreVerdict::written;
    }
    return ScoreVerdict::write;
}

void RunFiles::record_written(const std::string &name) {
    if (written_paths.insert(name).second) {
        std::pair<FileIdentity, std::string> place;
        if (place_of(name, place))
            written_places.push_back(std::move(place));
    }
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

bool ScoreFile::flush() {
    if (out && (fflush(out) != 0 || ferror(out)))
        ok = false;
    return ok;
}

bool ScoreFile::close() {
    if (fflush(out) != 0 || ferror(out))
        ok = false;
    if (ok && replaces())
        platform_start_writeback(out);
    if (!platform_close_temp(out))  // the data on the disk before the rename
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
