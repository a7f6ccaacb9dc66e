// The host as the account kernel sees it: it hands out its account sink and,
// when the kernel has queued received packs (network thread), arranges for
// IZORPKernel::RunTasks to run on its own thread without waiting.
#pragma once

#include <cstdint>

class IZORPProcess {
public:
    virtual ~IZORPProcess() = default;
    virtual bool GetInterface(int32_t aiId, void** appInterface) = 0;
    virtual void SwitchThread() = 0;
};
