// workers: the threads of one run and the order in which their work is taken
// back.
//
// One thread of control (the run's main thread, "the caller") hands jobs to a
// WorkerPool and later waits for each of them, in the order it submitted
// them. Everything a user can observe (progress lines, diagnostics, files
// created, renamed or written) stays on the caller, which takes the jobs back
// in order; the jobs themselves only compute into memory of their own. So a
// run gives the same output, the same diagnostics and the same files with any
// number of threads.
//
// A pool of N threads starts N - 1 workers: the caller is the N-th. While it
// waits for a job it runs queued jobs itself, the awaited one first if no
// worker has taken it yet. A pool of one thread starts no worker at all, and
// every job runs on the caller when it is waited for, in submission order:
// exactly the single-threaded program.
//
// A job must not end the process or report anything: it records what went
// wrong, and the caller reports it when it takes the job back. An exception
// that leaves a job (memory that could not be had) is caught and thrown again
// on the caller by wait(), in the job's turn. An error that ends the run
// (FATAL) while a pool lives first stops it as stop() does: the process
// never ends under a worker that is starting or running a job. So a pool
// is made on the main thread, where the error-exit hooks live.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "diag.h"

class WorkerPool;

// A piece of work for the pool. The caller owns it; it must stay alive until
// wait() returned for it.
class Job {
public:
    virtual ~Job() = default;
    // `thread` is 0 on the caller and 1 to N - 1 on the workers, so that a
    // job can use scratch memory of its thread.
    virtual void run(unsigned thread) = 0;

private:
    friend class WorkerPool;
    enum class State : unsigned char { idle, queued, running, done };
    State state = State::idle;
    std::exception_ptr error;  // what left run(), for wait() to throw
};

class WorkerPool {
public:
    // `threads` counts the caller too; 0 is taken as 1. Fewer are started
    // when the system refuses more, and under a memory limit: worker i only
    // while the address space left holds i x WORKER_ROOM_BYTES (threads()
    // tells). The run's output is the same with any number.
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();  // stops and joins the workers; queued jobs are dropped
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    unsigned threads() const { return (unsigned)workers.size() + 1; }

    // Queues `job` (not queued or running already). With one thread it only
    // records it; it runs in wait().
    void submit(Job &job);

    // Returns once `job` has run, or throws what left its run(). Meanwhile
    // the caller runs queued jobs: the awaited one if it is still queued,
    // else others, oldest first.
    void wait(Job &job);

    // True once `job` has run (it is not waited for).
    bool finished(Job &job);

    // Stops the workers after the jobs they are running; queued jobs are
    // dropped and never run. Used when the run ends on an error: no worker
    // touches the run's data after this returns.
    void stop();

private:
    void work(unsigned thread);
    void run_job(Job &job, unsigned thread, std::unique_lock<std::mutex> &lock);

    std::mutex mutex;
    std::condition_variable work_ready;  // a job was queued, or stop
    std::condition_variable job_done;    // a job finished
    std::deque<Job *> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
    // Stops the workers before an error ends the run, so that the exit's
    // destructors never free what a job still uses, and no thread is in the
    // middle of starting (Wine then reports a broken connection to its
    // server). Last: stop() needs everything above.
    ErrorExitHook stop_on_error{[](void *pool) { static_cast<WorkerPool *>(pool)->stop(); },
                                this};
};

// A job kept for reuse (its buffers stay allocated), or a new one.
template <class T>
std::unique_ptr<T> reuse_or_make(std::vector<std::unique_ptr<T>> &spares) {
    if (spares.empty())
        return std::make_unique<T>();
    std::unique_ptr<T> job = std::move(spares.back());
    spares.pop_back();
    return job;
}

// The room a worker needs beside what the run needs anyway: its stack and
// its share of the jobs in flight (a few blocks of lines and their text).
constexpr uint64_t WORKER_ROOM_BYTES = 16u << 20;

// How many jobs a caller keeps submitted and not yet taken back: enough to
// keep every thread busy while the caller takes one back, few enough that
// memory stays small (a pool of one thread needs just one). With `job_bytes`,
// the most one job may hold, fewer under a memory limit: no more than the
// address space left holds twice over, at least one.
unsigned jobs_in_flight(const WorkerPool &pool, uint64_t job_bytes = 0);

// The number of threads a run uses: KORVEX_THREADS when it holds a whole
// number from 1 to 1024, otherwise the processors this process may run on.
unsigned run_thread_count();

// The KORVEX_THREADS rule on its own: `value` (null when unset) and the
// processor count; values that are not a number in range fall back to it.
unsigned thread_count_from(const char *value, unsigned processors);
