/*
 * Holds the kernel pointers as separate atomics, and a lock-guarded factory that tests can
 * replace.
 */
#include "room_service/RoomKernelBinding.h"

#include <mutex>

std::atomic<ISdkKernel*> g_pRoomKernel{nullptr};
std::atomic<IBaseKernel*> g_pBaseKernel{nullptr};
std::atomic<IMediaKernel*> g_pMediaKernel{nullptr};
std::atomic<IValueAddedKernel*> g_pValueAddedKernel{nullptr};
std::atomic<IMpsKernel*> g_pMpsKernel{nullptr};

namespace roomservice {

namespace {

std::mutex factoryLock;
SdkKernelFactory testFactory;

} // namespace

SdkKernelFactory sdkKernelFactory()
{
    std::lock_guard lock(factoryLock);
    // An empty function counts as unset, so setting one restores GetSdkKernel. The factory is
    // returned by copy and runs outside the lock.
    if (testFactory)
        return testFactory;
    return [](ISdkKernel** kernel) { return GetSdkKernel(kernel); };
}

void setSdkKernelFactoryForTesting(SdkKernelFactory factory)
{
    std::lock_guard lock(factoryLock);
    testFactory = std::move(factory);
}

// Clears the pointers one by one without releasing the kernel, and leaves the test factory in
// place.
void resetKernelBindingForTesting()
{
    g_pRoomKernel.store(nullptr);
    g_pBaseKernel.store(nullptr);
    g_pMediaKernel.store(nullptr);
    g_pValueAddedKernel.store(nullptr);
    g_pMpsKernel.store(nullptr);
}

} // namespace roomservice
