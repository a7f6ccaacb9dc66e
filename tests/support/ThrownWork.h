// Linked into every test program (ThrownWork.cpp): work that throws inside
// a loop (the main loop, an operation queue, a notification's observer)
// fails the running case, where the program would log it and go on. A case
// that throws on purpose, to see a loop go on, holds a ThrowsExpected for
// as long as its throws may come, and reads how many came.
#pragma once

#include <cstddef>

namespace test_support {

class ThrowsExpected {
public:
    ThrowsExpected();
    ~ThrowsExpected();
    ThrowsExpected(const ThrowsExpected&) = delete;
    ThrowsExpected& operator=(const ThrowsExpected&) = delete;

    // The throws the loops caught while this was held.
    size_t caught() const;
    // Whether that many came within a bounded wait, for a throw caught on
    // another thread after what the case waits on.
    bool waitForCaught(size_t count) const;
};

} // namespace test_support
