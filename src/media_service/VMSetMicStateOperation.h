// An operation for the mic media service's serial queue that would set a
// mic's state; the service has no such setter, so it does nothing when run.
// Runs on the queue's worker.
#pragma once

#include <cstdint>

class VMSetMicStateOperation {
public:
    VMSetMicStateOperation(int32_t index, int32_t type, int32_t value)
        : index(index), type(type), value(value)
    {
    }

    // The service answers no setMicState(index, type, value): nothing to send.
    void main() {}

    const int32_t index;
    const int32_t type;
    const int32_t value;
};
