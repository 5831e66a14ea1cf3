// What the stages of the video pipeline hand each other: bounded queues
// between threads, and pools of buffers handed back for reuse.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pellux::cli {

// A queue of at most `capacity` items from one thread to another: push waits
// while it is full and pop while it is empty. After close, pop gives what is
// left and then nothing; after abort, both give up at once.
//
// Items are numbered from 0 in the order they are pushed and popped, so that
// several threads can work on the items of one channel at once and pass
// them on to the next in their order: each pops with its number, and pushes
// the item it made with pushInTurn, which waits for the items before it.
template <class T>
class Channel {
public:
    explicit Channel(std::size_t capacity) : capacity_(capacity) {}

    // False when the channel was aborted; the item is dropped.
    bool push(T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || items_.size() < capacity_; });
        if (aborted_) return false;
        items_.push_back(std::move(item));
        ++pushed_;
        changed_.notify_all();
        return true;
    }

    // The same for the item numbered `number`, once every item before it
    // was pushed.
    bool pushInTurn(std::size_t number, T item) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock,
                      [&] { return aborted_ || (pushed_ == number && items_.size() < capacity_); });
        if (aborted_) return false;
        items_.push_back(std::move(item));
        ++pushed_;
        changed_.notify_all();
        return true;
    }

    // Nothing once the channel is closed and empty, or aborted.
    std::optional<T> pop() {
        std::size_t number = 0;
        return pop(number);
    }

    // The same, setting `number` to the item's number.
    std::optional<T> pop(std::size_t& number) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return aborted_ || closed_ || !items_.empty(); });
        if (aborted_ || items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.front()));
        items_.pop_front();
        number = popped_++;
        changed_.notify_all();
        return item;
    }

    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    void abort() {
        std::lock_guard<std::mutex> lock(mutex_);
        aborted_ = true;
        changed_.notify_all();
    }

private:
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> items_;
    std::size_t pushed_ = 0;
    std::size_t popped_ = 0;
    bool closed_ = false;
    bool aborted_ = false;
};

// Buffers that one stage is done with, for another to take again.
template <class T>
class Pool {
public:
    void put(T item) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
    }

    // Nothing when every buffer is in use.
    std::optional<T> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty()) return std::nullopt;
        std::optional<T> item(std::move(items_.back()));
        items_.pop_back();
        return item;
    }

private:
    std::mutex mutex_;
    std::vector<T> items_;
};

}  // namespace pellux::cli
