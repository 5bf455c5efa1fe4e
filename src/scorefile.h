// scorefile: a score file's name, the rules that keep it from replacing
// what it must not, and its life from a temporary file to its place.
//
// The score file's name is the data file's with its extension replaced
// (score_file_name); which extension, is score_extension's rule. The data
// file "-" (names_standard_input) is standard input and has no score file:
// its scores go to standard output.
//
// A score file may replace neither an input of the run (the coefficient file
// or a data file) nor a score file that an earlier data file of the run
// wrote, whether it is named by the same path or reached by another one
// (RunFiles::verdict). The verdict is the one the score file would get with
// every earlier score file of the run already in place, even while some are
// still on their way to the disk: a name that leads (through symbolic links)
// to the place of such a file is refused, and a file is known by the
// identity its temporary file will take there, so a hard link to the file
// it replaces is not taken for it.
//
// A ScoreFile is written to a temporary file beside its target and renamed
// over it only when every byte was written and synced (put_in_place), so a
// score file appears complete or not at all, also after a power loss; until then the platform layer tracks the
// temporary file, and an error or a signal that ends the run removes it. A
// ScoreFile may be opened and written on any thread, one thread at a time;
// RunFiles is the main thread's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform.h"

// The extension of the score files: the one given with -e, a '.' put in
// front unless it begins with one; ".sco" without -e. In the inverse
// direction ".sco" (given or not) becomes ".tad".
std::string score_extension(const std::optional<std::string> &given, bool inverse);

// The score file's name: the extension of the last path component (from its
// last '.', unless that '.' is the component's first character) replaced by
// `extension`, or `extension` appended. A compression suffix (.gz, .zst,
// .xz, in any case) is dropped first, unless it is all of the component:
// new.csv.gz gives new.sco.
std::string score_file_name(std::string_view data_path, std::string_view extension);

// The data file name that stands for standard input (scores to standard
// output): a lone "-". A file of that name is reached as "./-".
bool names_standard_input(const char *path);

// Where a data file's scores go, as decided in its turn.
enum class ScoreVerdict : unsigned char {
    undecided,        // its turn has not come
    standard_output,  // the data file is "-"
    to_file,          // its score file, through the temporary file
    refused_input,    // refused: the score file would replace an input of the run
    refused_written,  // refused: ... a score file this run wrote
    refused_owner,    // refused: another user's file the system would not let it replace
    not_opened,       // its temporary file could not be created
};

// A file's place: the identity of its directory and its name there.
struct FilePlace {
    FileIdentity dir;
    std::string name;
    bool operator==(const FilePlace &) const = default;
};
struct FilePlaceHash {
    size_t operator()(const FilePlace &p) const {
        return FileIdentityHash()(p.dir) ^ std::hash<std::string>()(p.name) * 31;
    }
};

// The inputs of the run and the score files it has written, by path and by
// identity. The inputs are indexed when the first score file is checked, so
// each check costs the same however many inputs there are.
class RunFiles {
public:
    explicit RunFiles(std::vector<std::string> input_paths) : inputs(std::move(input_paths)) {}

    // ScoreVerdict::refused_input, ::refused_written or ::to_file for the
    // score file `name`. Its cost does not grow with the files recorded.
    ScoreVerdict verdict(const std::string &name);

    // `name` was put in place, or will be, as the file `id` (its temporary
    // file's identity; none when it cannot be told): no later score file of
    // the run may replace it. Recorded by its path, its place and its
    // identity.
    void record_written(const std::string &name, const std::optional<FileIdentity> &id);

private:
    std::vector<std::string> inputs;
    bool indexed = false;
    std::unordered_set<std::string> input_paths, written_paths;
    std::unordered_set<FileIdentity, FileIdentityHash> input_ids, written_ids;
    std::unordered_set<FilePlace, FilePlaceHash> written_places;
};

class ScoreFile {
public:
    ScoreFile() = default;
    explicit ScoreFile(std::string name) : target(std::move(name)) {}
    // Moved, the temporary file and the held file go with it: the one moved
    // from holds none (a Settle job takes a complete file over).
    ScoreFile(ScoreFile &&other) noexcept { *this = std::move(other); }
    ScoreFile &operator=(ScoreFile &&other) noexcept {
        target = std::move(other.target);
        temp = std::move(other.temp);
        out = std::exchange(other.out, nullptr);
        held = std::exchange(other.held, -1);
        id = other.id;
        ok = other.ok;
        return *this;
    }

    const std::string &name() const { return target; }
    // The temporary file's name, once created.
    const std::string &temp_name() const { return temp; }

    // Creates the temporary file beside the score file; false on failure.
    // Its identity is taken (identity()).
    // An existing score file that it will replace is held from now on
    // (platform_hold_file), so that the rename does not free it: let_go()
    // hands it over to be let go on another thread.
    bool open();
    bool opened() const { return !temp.empty(); }
    // It will replace an existing score file.
    bool replaces() const { return held >= 0; }
    // The temporary file's identity, which the score file takes in place.
    const std::optional<FileIdentity> &identity() const { return id; }

    // Appends score text; a failed write is remembered and reported by
    // close() and put_in_place().
    void write(const char *text, size_t size);

    // The temporary file while it is open (for platform_start_writeback), or
    // null.
    FILE *stream() const { return out; }

    // Writes out what the stream holds; false if anything written so far was
    // lost (a full disk).
    bool flush();

    // The temporary file's data on the disk (platform_sync_temp); false if
    // anything written to it was lost.
    bool sync();

    // Closes the temporary file (platform_close_temp: no sync); false if
    // anything written to it was lost. A file that replaces another starts
    // its way to disk first, which the rename would otherwise do.
    bool close();

    // Closes the temporary file if it is open and renames it over the score
    // file (synced before, where syncing is on). False when that fails: the temporary file then goes when the run
    // ends, and the score file stays as it was.
    bool put_in_place();

    // The replaced score file held by open(), for platform_let_go; -1 when
    // there is none. The ScoreFile no longer holds it.
    int let_go();

private:
    std::string target;  // the score file
    std::string temp;    // the temporary file, once created
    FILE *out = nullptr; // the temporary file while open
    int held = -1;       // the replaced score file, while held
    std::optional<FileIdentity> id;  // the temporary file's
    bool ok = true;      // every write so far succeeded
};
