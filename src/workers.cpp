/*
 * Runs jobs on worker threads plus the caller, with one mutex guarding the queue, every job's
 * state and the stopping flag. `work_ready` wakes workers when a job is queued or on stop;
 * `job_done` wakes a caller blocked in `wait`. A job goes idle, queued, running, done. `stop`
 * returns queued jobs to idle so that `wait` returns for them without running them.
 */
#include "workers.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

#include "platform.h"

WorkerPool::WorkerPool(unsigned threads) {
    // Zero or one thread starts no worker, so the platform preparation is skipped.
    if (threads > 1)
        platform_prepare_threads();
    // A thread that cannot be started (no memory for its stack, a limit on
    // processes), or is not for lack of room, leaves the pool smaller; with
    // none started, the caller does all the work, as with one thread.
    for (unsigned i = 1; i < threads; i++) {
        // Worker i needs i × 16 MiB left: with 40 MiB, workers 1 and 2 start, and worker 3 (48
        // MiB) ends the loop.
        if (platform_address_space_left() < WORKER_ROOM_BYTES * i)
            break;
        try {
            // std::thread reports a failed start by throwing std::system_error, caught below; `i`
            // becomes the job's thread number.
            workers.emplace_back([this, i] { work(i); });
        } catch (const std::exception &) {
            break;
        }
    }
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
        // Dropped jobs go back to idle, so a later wait() returns without running them.
        for (Job *job : queue)
            job->state = Job::State::idle;
        queue.clear();
    }
    work_ready.notify_all();
    for (std::thread &t : workers)
        if (t.joinable())
            t.join();
}

void WorkerPool::submit(Job &job) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        job.state = Job::State::queued;
        queue.push_back(&job);
    }
    // With no workers, nobody waits on work_ready; jobs run in wait().
    if (!workers.empty())
        work_ready.notify_one();
}

// Runs `job` (already taken off the queue) with the lock released.
void WorkerPool::run_job(Job &job, unsigned thread, std::unique_lock<std::mutex> &lock) {
    job.state = Job::State::running;
    // Unlocked while the job runs so other threads can queue, take and finish jobs; an escaping
    // exception is kept for wait() to rethrow.
    lock.unlock();
    try {
        job.run(thread);
    } catch (...) {
        job.error = std::current_exception();
    }
    lock.lock();
    job.state = Job::State::done;
}

void WorkerPool::work(unsigned thread) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        // Stopping is checked first, so jobs still queued are left for stop() to drop.
        work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping)
            return;
        Job *job = queue.front();
        queue.pop_front();
        run_job(*job, thread, lock);
        // notify_all: several waiters may be waiting on different jobs.
        job_done.notify_all();
    }
}

void WorkerPool::wait(Job &job) {
    std::unique_lock<std::mutex> lock(mutex);
    while (job.state != Job::State::done) {
        if (job.state == Job::State::queued) {
            // The awaited job is still queued, so the caller takes it out of the queue and runs it
            // itself as thread 0.
            queue.erase(std::find(queue.begin(), queue.end(), &job));
            run_job(job, 0, lock);
        } else if (job.state == Job::State::running && !queue.empty()) {
            Job *other = queue.front();
            queue.pop_front();
            run_job(*other, 0, lock);
            job_done.notify_all();
        } else if (job.state == Job::State::running) {
            job_done.wait(lock);
        } else {
            return;  // never submitted, or dropped by stop()
        }
    }
    if (job.error) {
        // Cleared before rethrowing, so the error is thrown only once.
        std::exception_ptr error = std::exchange(job.error, nullptr);
        std::rethrow_exception(error);
    }
}

bool WorkerPool::finished(Job &job) {
    std::lock_guard<std::mutex> lock(mutex);
    return job.state == Job::State::done;
}

unsigned jobs_in_flight(const WorkerPool &pool, uint64_t job_bytes) {
    const unsigned n = pool.threads();
    // Four threads give min(10, 24) = 10 jobs; twelve give 24.
    unsigned jobs = n == 1 ? 1 : std::min(2 * n + 2, 24u);
    if (jobs > 1 && job_bytes > 0) {
        // Half the address space left, divided by one job's bytes, and clamped to between 1 and
        // the count above.
        const uint64_t room = platform_address_space_left() / 2 / job_bytes;
        jobs = (unsigned)std::clamp<uint64_t>(room, 1, jobs);
    }
    return jobs;
}

unsigned thread_count_from(const char *value, unsigned processors) {
    if (value && *value) {
        char *end = nullptr;
        // "8x" is rejected because `end` stops before the end of the string; "0" and "2000" fail
        // the range check, and a processor count of 0 becomes 1.
        long n = strtol(value, &end, 10);
        if (*end == '\0' && n >= 1 && n <= 1024)
            return (unsigned)n;
    }
    return std::max(processors, 1u);
}

unsigned run_thread_count() {
    return thread_count_from(getenv("KORVEX_THREADS"), platform_processor_count());
}
