// A library preloaded (LD_PRELOAD) into korvex by the end-to-end tests: an
// allocator that takes a lock of its own around every allocation and holds
// it a while now and then, as a busy allocator may. A signal handler that
// allocates, or waits for a thread that is allocating, while the thread it
// interrupted holds this lock never returns: the run would hang.
#include <pthread.h>
#include <stddef.h>
#include <time.h>

extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
unsigned long calls = 0;

// Holds the lock for 0.2 ms on one call in 64.
struct Held {
    Held() {
        pthread_mutex_lock(&lock);
        if (++calls % 64 == 0) {
            const struct timespec pause = {0, 200000};
            nanosleep(&pause, nullptr);
        }
    }
    ~Held() { pthread_mutex_unlock(&lock); }
};

}  // namespace

extern "C" {

void *malloc(size_t size) {
    Held h;
    return __libc_malloc(size);
}

void free(void *p) {
    if (!p)
        return;
    Held h;
    __libc_free(p);
}

void *calloc(size_t n, size_t size) {
    Held h;
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size) {
    Held h;
    return __libc_realloc(p, size);
}

void *memalign(size_t alignment, size_t size) {
    Held h;
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
    void *p = memalign(alignment, size);
    if (!p)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}

}  // extern "C"
