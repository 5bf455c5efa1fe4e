// The worker pool: every job runs once, results are taken back in order
// whatever the number of threads, one thread runs everything on the caller in
// submission order, a job's exception reaches the caller in that job's turn,
// stop() drops what was not started, and an error that ends the run waits for
// the jobs running.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "diag.h"
#include "memory.h"
#include "platform.h"
#include "workers.h"

namespace {

struct Sum : Job {
    uint64_t from = 0, to = 0, result = 0;
    unsigned thread = 99;
    std::vector<int> *order = nullptr;  // filled when run on the caller only
    int id = 0;
    void run(unsigned t) override {
        thread = t;
        uint64_t s = 0;
        for (uint64_t i = from; i < to; i++)
            s += i * i % 7;
        result = s;
        if (order)
            order->push_back(id);
    }
};

uint64_t expected(uint64_t from, uint64_t to) {
    uint64_t s = 0;
    for (uint64_t i = from; i < to; i++)
        s += i * i % 7;
    return s;
}

}  // namespace

TEST(WorkerPool, ResultsInOrderWithAnyThreadCount) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        WorkerPool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        const unsigned window = jobs_in_flight(pool);
        std::deque<std::unique_ptr<Sum>> flight;
        uint64_t total = 0, want = 0;
        bool thread_ok = true;
        for (int k = 0; k < 500; k++) {
            if (flight.size() == window) {
                pool.wait(*flight.front());
                total += flight.front()->result;
                thread_ok = thread_ok && flight.front()->thread < threads;
                flight.pop_front();
            }
            auto j = std::make_unique<Sum>();
            j->from = (uint64_t)k * 1000 + (k % 13) * 5000;
            j->to = j->from + 1000 + (k % 5) * 3000;
            want += expected(j->from, j->to);
            pool.submit(*j);
            flight.push_back(std::move(j));
        }
        for (auto &j : flight) {
            pool.wait(*j);
            total += j->result;
        }
        EXPECT_EQ(total, want) << threads << " threads";
        EXPECT_TRUE(thread_ok);
    }
}

TEST(WorkerPool, OneThreadRunsJobsOnTheCallerWhenWaitedFor) {
    WorkerPool pool(1);
    std::vector<int> order;
    Sum a, b;
    a.id = 1;
    b.id = 2;
    a.order = b.order = &order;
    pool.submit(a);
    pool.submit(b);
    EXPECT_TRUE(order.empty());  // nothing runs before wait()
    pool.wait(a);
    EXPECT_EQ(order, std::vector<int>{1});
    pool.wait(b);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(a.thread, 0u);
    EXPECT_EQ(b.thread, 0u);
}

namespace {
// Blocks until released, so that a test can hold the workers busy.
struct Gate : Job {
    std::atomic<bool> *open = nullptr;
    std::atomic<int> *started = nullptr;
    bool ran = false;
    void run(unsigned) override {
        started->fetch_add(1);
        while (!open->load())
            std::this_thread::yield();
        ran = true;
    }
};
}  // namespace

TEST(WorkerPool, StopDropsQueuedJobs) {
    std::atomic<bool> open{false};
    std::atomic<int> started{0};
    WorkerPool pool(2);  // one worker
    Gate busy, queued;
    busy.open = queued.open = &open;
    busy.started = queued.started = &started;
    pool.submit(busy);
    while (started.load() == 0)
        std::this_thread::yield();
    pool.submit(queued);  // the only worker is held by `busy`
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        open = true;
    });
    pool.stop();  // waits for `busy`, drops `queued`
    opener.join();
    EXPECT_TRUE(busy.ran);
    EXPECT_FALSE(queued.ran);
    pool.wait(queued);  // returns at once: the job will never run
    EXPECT_FALSE(queued.ran);
}

// An error that ends the run waits for the job a worker is running: the
// process never exits under it.
TEST(WorkerPoolDeathTest, AnErrorEndsTheRunOnlyAfterTheRunningJob) {
    struct Slow : Job {
        std::atomic<bool> started{false};
        void run(unsigned) override {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            fputs("job finished\n", stderr);
        }
    };
    auto run = [] {
        WorkerPool pool(2);
        Slow slow;
        pool.submit(slow);
        while (!slow.started.load())
            std::this_thread::yield();
        FATAL("stop\n");
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(1), "^job finished\n[^\n]*:: error: stop\n$");
}

TEST(WorkerPool, ThreadCountFromEnvironmentValue) {
    const struct {
        const char *value;
        unsigned processors, threads;
    } cases[] = {
        {nullptr, 4, 4}, {"", 4, 4},      {"1", 4, 1},    {"3", 2, 3},   {"8", 2, 8},
        {"0", 4, 4},     {"-2", 4, 4},    {"x", 4, 4},    {"2x", 4, 4},  {"1024", 2, 1024},
        {"1025", 6, 6},  {nullptr, 0, 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(thread_count_from(c.value, c.processors), c.threads)
            << (c.value ? c.value : "(unset)") << " with " << c.processors;
}

namespace {
// Fails as an allocation does when `fail` is set, after some work of its own.
struct MaybeFails : Job {
    bool fail = false, ran = false;
    uint64_t result = 0;
    void run(unsigned) override {
        for (uint64_t i = 0; i < 20000; i++)
            result += i * i % 7;
        if (fail)
            throw AllocationFailure(123456789);
        ran = true;
    }
};
}  // namespace

// Memory that a job cannot have must end the run as it does with one thread:
// every job before the failing one is taken back normally, then the failure,
// with its size, is thrown on the caller by the wait for that job, and not
// before, whichever thread ran it and however far the others got.
TEST(WorkerPool, ExceptionOfAJobReachesTheCallerInItsTurn) {
    for (unsigned threads : {1u, 2u, 3u, 8u}) {
        for (int failing : {0, 5, 39}) {
            std::vector<MaybeFails> jobs(40);  // outlives the pool
            WorkerPool pool(threads);
            jobs[failing].fail = true;
            for (auto &j : jobs)
                pool.submit(j);
            int k = 0;
            uint64_t bytes = 0;
            try {
                for (; k < 40; k++)
                    pool.wait(jobs[k]);
            } catch (const AllocationFailure &e) {
                bytes = e.bytes;
            }
            EXPECT_EQ(k, failing) << threads << " threads";
            EXPECT_EQ(bytes, 123456789u) << threads << " threads, job " << failing;
            for (int i = 0; i < failing; i++)
                EXPECT_TRUE(jobs[i].ran) << i;
            pool.stop();  // as the run does when it ends on the error
        }
    }
}

// Under an address-space limit the pool starts only the workers there is
// room for (none when the room is short) and fewer jobs are kept in flight;
// without one, all of them. (In a child process, which the limit binds.)
TEST(WorkerPool, FewerThreadsAndJobsUnderAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve far more address space than any limit here";
#endif
    if (getenv("KORVEX_EMULATOR"))
        GTEST_SKIP() << "qemu-user needs address space of its own for its code translation";
    auto limited = [](uint64_t room, unsigned want_threads, unsigned least_jobs,
                      unsigned most_jobs) {
        struct rlimit unlimited;
        getrlimit(RLIMIT_AS, &unlimited);
        // The size now: what a limit of 0 more would leave as room.
        struct rlimit probe = {1ull << 46, unlimited.rlim_max};
        setrlimit(RLIMIT_AS, &probe);
        const uint64_t size = (1ull << 46) - platform_address_space_left();
        struct rlimit limit = {(rlim_t)(size + room), unlimited.rlim_max};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(10);
        const uint64_t left = platform_address_space_left();
        if (left > room || left + (1u << 20) < room)
            _exit(11);  // the room is what the limit leaves, within a page or so
        WorkerPool pool(8);
        if (pool.threads() != want_threads)
            _exit(12);
        const unsigned jobs = jobs_in_flight(pool, 4u << 20);
        if (jobs < least_jobs || jobs > most_jobs)
            _exit(13);
        _exit(0);
    };
    // Room for one job only: no worker at all.
    EXPECT_EXIT(limited(6u << 20, 1, 1, 1), ::testing::ExitedWithCode(0), "");
    // Room for every worker, and for 30 jobs of 4 MiB twice over: the usual
    // 18 of eight threads.
    EXPECT_EXIT(limited(240u << 20, 8, 18, 18), ::testing::ExitedWithCode(0), "");
    // Room for three workers and about 7 jobs twice over (less the workers'
    // stacks), not the usual 10 of four threads.
    EXPECT_EXIT(limited(7 * WORKER_ROOM_BYTES / 2, 4, 5, 7), ::testing::ExitedWithCode(0), "");
}
