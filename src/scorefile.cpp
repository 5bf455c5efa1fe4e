/*
 * Names score files from data paths, decides through RunFiles whether a score file may replace
 * what its name reaches, and carries a ScoreFile from a temporary file to its target.
 * RunFiles::verdict indexes the inputs on its first call, then checks a name by path, by the
 * places its symbolic links reach, and by file identity; record_written fills the sets that later
 * verdicts consult. A ScoreFile is opened, written, flushed or synced, then put_in_place closes it
 * if still open and renames it. A failed write clears `ok`, which every later step returns.
 */
#include "scorefile.h"

#include <algorithm>
#include <cstring>
#include <utility>

std::string score_extension(const std::optional<std::string> &given, bool inverse) {
    std::string extension = ".sco";
    if (given) {
        // assign(count, '.') yields "" or ".", so "txt" and ".txt" both give ".txt".
        extension.assign((*given)[0] == '.' ? 0 : 1, '.');
        extension += *given;
    }
    // Only an exact ".sco" becomes ".tad"; any other given extension stays as it is in the inverse
    // direction.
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
        // The suffix plus one more character must lie inside the last component, so a component
        // that is only ".gz" keeps it.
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
    // Requiring dot > base ignores dots in directories and a leading dot: "dir.x/data" gives
    // "dir.x/data.sco".
    if (dot != std::string_view::npos && dot > base)
        name.assign(data_path.substr(0, dot));
    else
        name.assign(data_path);
    name += extension;
    return name;
}

bool names_standard_input(const char *path) { return strcmp(path, "-") == 0; }

// The directory of `path` (ending in a separator), "" for a bare name.
static std::string directory_of(const std::string &path) {
    const size_t end = path.find_last_of(platform_path_separators);
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// The place of `path`: its directory's identity and its name there.
static bool place_of(const std::string &path, FilePlace &place) {
    const std::string dir = directory_of(path);
    place.name = path.substr(dir.size());
    return platform_file_identity(dir.empty() ? "." : dir.c_str(), place.dir);
}

// Symbolic links followed at most, as systems do (40 on Linux).
static constexpr int MAX_LINKS = 40;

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
    if (input_paths.count(name))
        return ScoreVerdict::refused_input;
    if (written_paths.count(name))
        return ScoreVerdict::refused_written;
    // The name followed link by link: where it reaches the place of a score
    // file of the run, that file is what it names once in place.
    if (!written_places.empty()) {
        std::string path = name, target;
        FilePlace place;
        // The loop ends once a place cannot be found, the path is not a link, or MAX_LINKS + 1
        // places have been checked.
        for (int hop = 0; hop <= MAX_LINKS && place_of(path, place); hop++) {
            if (written_places.count(place))
                return ScoreVerdict::refused_written;
            if (!platform_read_link(path.c_str(), target))
                break;
            const bool absolute = !target.empty() && strchr(platform_path_separators, target[0]);
            // A relative link target is taken from the link's own directory.
            path = absolute ? target : directory_of(path) + target;
        }
    }
    FileIdentity id;
    // Identity catches hard links and other paths to an input or to a file already in place.
    if (platform_file_identity(name.c_str(), id)) {
        if (input_ids.count(id))
            return ScoreVerdict::refused_input;
        if (written_ids.count(id))
            return ScoreVerdict::refused_written;
    }
    return ScoreVerdict::to_file;
}

void RunFiles::record_written(const std::string &name, const std::optional<FileIdentity> &id) {
    // A place is recorded only the first time a path is seen.
    if (written_paths.insert(name).second) {
        FilePlace place;
        if (place_of(name, place))
            written_places.insert(std::move(place));
    }
    if (id)
        written_ids.insert(*id);
}

bool ScoreFile::open() {
    out = platform_create_temp_beside(target, temp);
    if (!out)
        return false;
    held = platform_hold_file(target.c_str());
    FileIdentity temp_id;
    if (platform_stream_identity(out, temp_id))
        id = temp_id;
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

bool ScoreFile::sync() {
    if (out && !platform_sync_temp(out))
        ok = false;
    return ok;
}

bool ScoreFile::close() {
    if (fflush(out) != 0 || ferror(out))
        ok = false;
    if (ok && replaces())
        platform_start_writeback(out);
    if (!platform_close_temp(out))
        ok = false;
    out = nullptr;
    return ok;
}

bool ScoreFile::put_in_place() {
    if (out && !close())
        return false;
    // A file closed earlier still has `ok` checked, so nothing is renamed after a lost write.
    return ok && platform_replace_file(temp, target);
}

// Clearing `held` makes replaces() false and hands the file over exactly once.
int ScoreFile::let_go() { return std::exchange(held, -1); }
