// Watches the array allocations (operator new[]) of one byte size made
// anywhere in the test program, which is how the stretch tables are made:
// four arrays of outputWidth floats per render. Lets a test count them, see
// that each was released, and make one of them fail.
#pragma once

#include <cstddef>

namespace plugin_test {

class ArrayWatch {
public:
    // Watches allocations of exactly `bytes`; the failAt-th of them (counted
    // from 1) throws std::bad_alloc, none when failAt is 0. One watch at a
    // time.
    explicit ArrayWatch(std::size_t bytes, unsigned failAt = 0);
    ~ArrayWatch();
    ArrayWatch(const ArrayWatch&) = delete;
    ArrayWatch& operator=(const ArrayWatch&) = delete;

    // Allocations made (the failed one included) and not yet released.
    unsigned allocated() const;
    unsigned live() const;
    // The largest array allocation of any size asked for while watching.
    std::size_t largest() const;
};

}  // namespace plugin_test
