/*
 * Replaces the program's global array new and delete with malloc and free, plus bookkeeping while
 * an ArrayWatch exists. The constructor resets the shared state and turns the atomic flag on; the
 * operators then record arrays of the watched size until the destructor turns it off. One mutex
 * guards the counters and the pointer set, while the flag and the largest size are atomic.
 */
#include "ArrayAllocations.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <unordered_set>

namespace {

std::mutex watchMutex;
std::atomic<bool> watching{false};
std::size_t watchedBytes = 0;
unsigned failingAllocation = 0;
unsigned allocations = 0;
std::atomic<std::size_t> largestAllocation{0};
std::unordered_set<void*>* livePointers = nullptr;

void* allocate(std::size_t bytes) {
    void* p = std::malloc(bytes != 0 ? bytes : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new[](std::size_t bytes) {
    if (watching.load()) {
        std::size_t seen = largestAllocation.load();
        while (bytes > seen && !largestAllocation.compare_exchange_weak(seen, bytes)) {
        }
        std::lock_guard<std::mutex> lock(watchMutex);
        if (livePointers != nullptr && bytes == watchedBytes) {
            // With failAt 2 the first array passes, the second is counted but throws before
            // entering the set, and the third passes.
            if (++allocations == failingAllocation) throw std::bad_alloc();
            void* p = allocate(bytes);
            // The set gets its memory from plain operator new, so inserting here does not re-enter
            // this function and lock the mutex twice.
            livePointers->insert(p);
            return p;
        }
    }
    return allocate(bytes);
}

void operator delete[](void* p) noexcept {
    if (p != nullptr && watching.load()) {
        std::lock_guard<std::mutex> lock(watchMutex);
        // Erased before the free: afterwards malloc could hand the same address to another thread,
        // whose new entry would be lost.
        if (livePointers != nullptr) livePointers->erase(p);
    }
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }

namespace plugin_test {

ArrayWatch::ArrayWatch(std::size_t bytes, unsigned failAt) {
    std::lock_guard<std::mutex> lock(watchMutex);
    if (livePointers != nullptr) throw std::logic_error("ArrayWatch: one watch at a time");
    livePointers = new std::unordered_set<void*>();
    watchedBytes = bytes;
    failingAllocation = failAt;
    allocations = 0;
    largestAllocation.store(0);
    watching.store(true);
}

ArrayWatch::~ArrayWatch() {
    std::lock_guard<std::mutex> lock(watchMutex);
    watching.store(false);
    delete livePointers;
    livePointers = nullptr;
}

unsigned ArrayWatch::allocated() const {
    std::lock_guard<std::mutex> lock(watchMutex);
    return allocations;
}

unsigned ArrayWatch::live() const {
    std::lock_guard<std::mutex> lock(watchMutex);
    return static_cast<unsigned>(livePointers->size());
}

std::size_t ArrayWatch::largest() const { return largestAllocation.load(); }

}  // namespace plugin_test
