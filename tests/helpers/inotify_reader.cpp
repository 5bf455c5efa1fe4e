// A watcher for the end-to-end tests, run as another user: it watches the
// directory given as its argument with inotify and tries to open for reading
// every korvex temporary file (".korvex-*") the moment it is created, and
// reads what it can. It prints "watching" once it watches, runs until
// SIGTERM, then prints two counts: the temporary files it saw created and
// those it could open ("seen opened").
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <string>

static volatile sig_atomic_t stopping = 0;

static void on_term(int) { stopping = 1; }

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    struct sigaction action = {};
    action.sa_handler = on_term;
    sigaction(SIGTERM, &action, nullptr);  // no SA_RESTART: read() returns
    const int in = inotify_init1(IN_CLOEXEC);
    if (in < 0 || inotify_add_watch(in, argv[1], IN_CREATE) < 0) {
        perror("inotify");
        return 2;
    }
    // Ready: the test starts korvex once it reads this.
    printf("watching\n");
    fflush(stdout);
    long seen = 0, opened = 0;
    alignas(struct inotify_event) char buf[64 * 1024];
    while (!stopping) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n <= 0)
            continue;
        for (char *p = buf; p < buf + n;) {
            const struct inotify_event *e = reinterpret_cast<struct inotify_event *>(p);
            p += sizeof *e + e->len;
            if (!e->len || strncmp(e->name, ".korvex-", 8) != 0)
                continue;
            seen++;
            const std::string path = std::string(argv[1]) + "/" + e->name;
            const int fd = open(path.c_str(), O_RDONLY);
            if (fd >= 0) {
                opened++;
                char data[4096];
                while (read(fd, data, sizeof data) > 0) {
                }
                close(fd);
            }
        }
    }
    printf("%ld %ld\n", seen, opened);
    return 0;
}
