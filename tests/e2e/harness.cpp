#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string E2E::program() {
    const char *bin = getenv("KORVEX_BIN");
    return bin && *bin ? bin : KORVEX_BIN;
}

bool E2E::windows_build() {
    const char *runner = getenv("KORVEX_RUNNER");
    return runner && *runner;
}

std::string E2E::source_dir() { return KORVEX_SOURCE_DIR; }

// `name` found in the directories of `paths` (a PATH value), as a shell
// finds a program; a name with a '/', or one not found, as it is.
static std::string search_path(const std::string &name, const std::string &paths) {
    if (name.find('/') != std::string::npos)
        return name;
    std::stringstream ps(paths);
    for (std::string d; std::getline(ps, d, ':');)
        if (access((d + "/" + name).c_str(), X_OK) == 0)
            return d + "/" + name;
    return name;
}

bool E2E::emulated() {
    const char *emulator = getenv("KORVEX_EMULATOR");
    return emulator && *emulator;
}

std::vector<std::string> E2E::runner() {
    const char *runner = getenv("KORVEX_RUNNER");
    if (!runner || !*runner)
        runner = getenv("KORVEX_EMULATOR");
    if (!runner || !*runner)
        return {};
    const char *paths = getenv("PATH");
    return {search_path(runner, paths ? paths : "")};
}

std::string E2E::shell_command() {
    std::string command;
    for (const std::string &r : runner())
        command += r + " ";
    return command + program();
}

std::string E2E::argv0_seen(const std::string &p) const {
    if (!windows_build())
        return p;
    return windows_path(p.rfind('/', 0) == 0 ? p : dir + "/" + p);
}

size_t run_log_date(const std::string &entry, struct tm &tm) {
    tm = {};
    const bool windows = E2E::windows_build();
    const char *end = strptime(entry.c_str(), windows ? "%m/%d/%Y %I:%M:%S %p" : "%m/%d/%y %H:%M:%S", &tm);
    if (!end)
        return 0;
    size_t length = end - entry.c_str();
    return windows || length == 17 ? length : 0;
}

std::string lf_to_crlf(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// A Windows build writes CRLF for every '\n'; check that and undo it.
static std::string crlf_to_lf(const std::string &text, const std::string &what) {
    if (!E2E::windows_build())
        return text;
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << what << ": bare LF at byte " << i;
            if (!out.empty() && out.back() == '\r')
                out.pop_back();
        }
        out += text[i];
    }
    return out;
}

void E2E::SetUp() {
    char tmpl[] = "/tmp/korvex-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    fs::create_directory(dir + "/bin");
    // The stand-in pager: copies what it is given into pager.out.
    std::string more = dir + "/bin/more";
    {
        std::ofstream f(more);
        f << "#!/bin/sh\ncat > \"" << dir << "/pager.out\"\n";
    }
    chmod(more.c_str(), 0755);
    env.clear();
    env["PATH"] = dir + "/bin:/usr/local/bin:/usr/bin:/bin";
    env["HOME"] = dir;
    env["LANG"] = std::string(1, 'C');  // not the literal: GCC 12 warns falsely (-Wrestrict)
    if (windows_build())
        set_up_wine();
}

// Under Wine a Windows program sees the Windows PATH, not the Unix one: the
// stand-in pager is a Windows program (KORVEX_MORE_EXE) placed in bin/, which
// WINEPATH puts on that PATH; it copies its input to KORVEX_PAGER_OUT.
void E2E::set_up_wine() {
    for (const char *name : {"WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES"})
        if (const char *value = getenv(name))
            env[name] = value;
    const char *more = getenv("KORVEX_MORE_EXE");
    ASSERT_TRUE(more && *more) << "KORVEX_MORE_EXE must name the stand-in more.exe";
    std::error_code ec;
    fs::copy_file(more, dir + "/bin/more.exe", ec);
    ASSERT_FALSE(ec) << "copying " << more << ": " << ec.message();
    env["WINEPATH"] = windows_path(dir + "/bin");
    env["KORVEX_PAGER_OUT"] = windows_path(dir + "/pager.out");
}

std::string windows_path(const std::string &path) {
    std::string out = "Z:";  // Wine's drive for the Unix root
    for (char c : path)
        out += c == '/' ? '\\' : c;
    return out;
}

void E2E::TearDown() {
    std::error_code ec;
    // Make everything removable again (tests may drop write permission).
    for (auto &p : fs::recursive_directory_iterator(dir, ec))
        chmod(p.path().c_str(), 0755);
    chmod(dir.c_str(), 0755);
    fs::remove_all(dir, ec);
}

void E2E::write(const std::string &name, const std::string &content) {
    std::ofstream f(path(name), std::ios::binary);
    f << content;
    ASSERT_TRUE(f.good()) << "writing " << name;
    written[name] = content;
}

std::string E2E::read_raw(const std::string &name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string E2E::read(const std::string &name) {
    std::string raw = read_raw(name);
    // A file still as the test wrote it is no output of the program: its
    // line ends are the test's own.
    auto w = written.find(name);
    if (w != written.end() && w->second == raw)
        return raw;
    return crlf_to_lf(raw, name);
}

bool E2E::exists(const std::string &name) const {
    struct stat st;
    return lstat(path(name).c_str(), &st) == 0;
}

std::string E2E::pager_output() {
    if (!exists("pager.out"))
        return "";
    return crlf_to_lf(read_raw("pager.out"), "pager");
}

RunResult E2E::run(const std::vector<std::string> &args, const std::string &argv0) {
    std::vector<std::string> argv = runner();
    const std::string name = argv0.empty() ? program() : argv0;
    if (emulated()) {
        // qemu-user neither searches PATH nor takes argument 0 from its
        // caller: it is given both.
        argv.insert(argv.end(), {"-0", name, search_path(name, env.count("PATH") ? env["PATH"] : "")});
    } else {
        argv.push_back(name);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_program(argv, max_file_size);
    r.out = crlf_to_lf(r.out, "stdout");
    r.err = crlf_to_lf(r.err, "stderr");
    return r;
}

RunResult E2E::run_program(const std::vector<std::string> &args, long fsize) {
    RunResult r;
    // Every pipe end is closed on exec: the child keeps only what it dup2()s,
    // so it sees the end of its input once the harness closes its end.
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 ||
        (input && pipe2(in_pipe, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return r;
    }
    std::vector<std::string> envs;
    for (auto &[k, v] : env)
        envs.push_back(k + "=" + v);
    std::vector<char *> cenv, cargv;
    for (auto &e : envs)
        cenv.push_back(const_cast<char *>(e.c_str()));
    cenv.push_back(nullptr);
    for (auto &a : args)
        cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    // The program is looked up in the test's PATH, as a shell would.
    std::string exe = search_path(args[0], env.count("PATH") ? env["PATH"] : "");
    // A program that ends without reading all its input must not end the
    // harness with SIGPIPE; the child gets the default action back.
    struct sigaction ignore = {}, old_pipe;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGPIPE, SIG_DFL);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        int in = input ? in_pipe[0] : open("/dev/null", O_RDONLY);
        int out = stdout_path.empty() ? out_pipe[1] : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0)
            _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err_pipe[1], 2);
        if (fsize >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {(rlim_t)fsize, (rlim_t)fsize};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        execve(exe.c_str(), cargv.data(), cenv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (input) {
        close(in_pipe[0]);
        fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    }
    // Standard output, standard error, and the input still to be written.
    struct pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0},
                            {in_pipe[1], POLLOUT, 0}};
    if (!stdout_path.empty()) {
        close(out_pipe[0]);
        fds[0].fd = -1;
    }
    std::string *sinks[2] = {&r.out, &r.err};
    int open_count = fds[0].fd >= 0 ? 2 : 1;
    size_t fed = 0;
    if (input && input->empty()) {
        close(fds[2].fd);
        fds[2].fd = -1;
    }
    char buf[65536];
    int status = 0;
    bool exited = false;
    while (open_count > 0) {
        // Descendants may keep the pipes open after the program has ended
        // (Wine starts its service processes from the first program of a
        // session): then what the pipes hold is all the program wrote.
        int ready = poll(fds, 3, exited ? 0 : 100);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            if (exited)
                break;
            exited = waitpid(pid, &status, WNOHANG) == pid;
            continue;
        }
        if (fds[2].fd >= 0 && fds[2].revents) {
            ssize_t n = ::write(fds[2].fd, input->data() + fed, input->size() - fed);
            if (n > 0)
                fed += (size_t)n;
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || fed == input->size()) {
                close(fds[2].fd);  // all written, or the reader has gone
                fds[2].fd = -1;
            }
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, n);
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
    for (auto &p : fds)
        if (p.fd >= 0)
            close(p.fd);
    if (!exited)
        waitpid(pid, &status, 0);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::string diag_text(const std::string &err) {
    static const std::regex prefix("src/[a-z0-9_]+\\.cpp:[0-9]+:: ");
    return std::regex_replace(err, prefix, "src/FILE.cpp:LINE:: ");
}

void ExpectError(const std::string &err, const std::string &message) {
    EXPECT_EQ(diag_text(err), "src/FILE.cpp:LINE:: error: " + message);
}

bool reads(const std::string &format) {
    const char *given = getenv("KORVEX_READS");
    const std::string list = std::string(" ") + (given ? given : KORVEX_READS) + " ";
    return list.find(" " + format + " ") != std::string::npos;
}
