// The POSIX side of the platform layer.
#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>

extern char **environ;

void platform_init_locale() { setlocale(LC_TIME, ""); }

// Starts argv[0], looked up in PATH when it holds no '/' (as execvp does),
// with `in` and `out` as its standard input and output (-1: inherited).
// No shell is involved, so no character of any argument is interpreted.
// Returns false if the program could not be started.
static bool spawn(const char *const argv[], int in, int out, pid_t &pid) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    int rc = 0;
    if (in >= 0)
        rc = posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    if (rc == 0 && out >= 0)
        rc = posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (rc == 0)
        rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char *const *>(argv),
                          environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

static void wait_for(pid_t pid) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Writes all of `data` to `fd`; stops at the first error.
static void write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        size -= (size_t)n;
    }
}

static bool make_pipe(int fds[2]) {
    if (pipe(fds) != 0)
        return false;
    // Neither child may keep an end it does not use: the pager would never
    // see the end of its input.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

bool platform_show_help_through_pager(const char *program_path, const std::string &help_text) {
    int fds[2];
    if (!make_pipe(fds))
        return false;
    const char *const pager_argv[] = {"more", nullptr};
    pid_t pager;
    if (!spawn(pager_argv, fds[0], -1, pager)) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    close(fds[0]);

    const char *const program_argv[] = {program_path, "--more", "-?", nullptr};
    pid_t program;
    bool started = spawn(program_argv, -1, fds[1], program);
    if (!started) {
        // The second run cannot be started: give the pager the text ourselves.
        // A pager that quits early must not kill this process.
        struct sigaction ignore = {}, old;
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        write_all(fds[1], help_text.data(), help_text.size());
        sigaction(SIGPIPE, &old, nullptr);
    }
    close(fds[1]);
    if (started)
        wait_for(program);
    wait_for(pager);
    return true;
}

bool platform_append_file(const char *path, const std::string &data) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // One write for the whole entry: appends of concurrent writers do not
    // interleave. The loop only continues after an interrupted or short write.
    write_all(fd, data.data(), data.size());
    close(fd);
    return true;
}

bool platform_file_identity(const char *path, FileIdentity &id) {
    struct stat st;
    if (stat(path, &st) != 0)
        return false;
    id.device = (uint64_t)st.st_dev;
    id.file = (uint64_t)st.st_ino;
    return true;
}

FILE *platform_create_temp_beside(const std::string &target, std::string &temp_path) {
    static unsigned long counter = 0;
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string prefix = dir + ".korvex-" + std::to_string((long)getpid()) + "-";
    for (int attempt = 0; attempt < 1000; attempt++) {
        std::string name = prefix + std::to_string(counter++) + ".tmp";
        if (!platform_track_temp(name))
            return nullptr;
        // Mode 0666 so that the umask decides, as for any file the user creates.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int error = errno;
            platform_untrack_temp(name);
            if (error == EEXIST)
                continue;
            return nullptr;
        }
        FILE *f = fdopen(fd, "w");
        if (!f) {
            close(fd);
            unlink(name.c_str());
            platform_untrack_temp(name);
            return nullptr;
        }
        temp_path = name;
        return f;
    }
    return nullptr;
}

bool platform_replace_file(const std::string &temp_path, const std::string &target) {
    if (rename(temp_path.c_str(), target.c_str()) != 0)
        return false;
    platform_untrack_temp(temp_path);
    return true;
}

void platform_remove_file(const char *path) { unlink(path); }

FILE *platform_open_read(const char *path) { return fopen(path, "r"); }

const char platform_path_separators[] = "/";
