#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace quibbet::exporting {

// Hands jobs to a thread of their own, which does them in order while the
// next ones are made. At most `waiting` jobs wait, so that both threads stay
// busy and the memory stays that of a few jobs however many there are. What
// stops the thread is thrown again where the jobs are given.
template <typename Job>
class CompressQueue {
public:
    CompressQueue(std::size_t waiting, std::function<void(Job&)> work)
        : waiting_(waiting), work_(std::move(work)), thread_([this] { run(); }) {}
    ~CompressQueue() { stop(); }
    CompressQueue(const CompressQueue&) = delete;
    CompressQueue& operator=(const CompressQueue&) = delete;

    void push(Job job) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return jobs_.size() < waiting_ || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        jobs_.push_back(std::move(job));
        changed_.notify_all();
    }

    // Waits until the jobs given so far are done.
    void finish() {
        stop();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void run() {
        for (;;) {
            std::optional<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
                changed_.notify_all();
            }
            if (!job) return;
            try {
                work_(*job);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                failure_ = std::current_exception();
                changed_.notify_all();
                return;
            }
        }
    }

    // An empty job ends the thread once those before it are done.
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.emplace_back();
            changed_.notify_all();
        }
        thread_.join();
    }

    std::size_t waiting_;
    std::function<void(Job&)> work_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::optional<Job>> jobs_;
    std::exception_ptr failure_;
    std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace quibbet::exporting
