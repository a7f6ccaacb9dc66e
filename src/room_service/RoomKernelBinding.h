// The room client's hold on the process-wide room-server kernel: the host
// interface and the four request interfaces, set once by createRoomObject on
// the main thread and read from every thread afterwards. Never released: they
// live as long as the kernel object. Tests may hand createRoomObject another
// kernel and forget the binding between cases.
#pragma once

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/interface/IMediaKernel.h"
#include "RoomKernel/interface/IMpsKernel.h"
#include "RoomKernel/interface/ISdkKernel.h"
#include "RoomKernel/interface/IValueAddedKernel.h"

#include <atomic>
#include <functional>

extern std::atomic<ISdkKernel*> g_pRoomKernel;
extern std::atomic<IBaseKernel*> g_pBaseKernel;
extern std::atomic<IMediaKernel*> g_pMediaKernel;
extern std::atomic<IValueAddedKernel*> g_pValueAddedKernel;
extern std::atomic<IMpsKernel*> g_pMpsKernel;

namespace roomservice {

// The kernel factory createRoomObject calls: GetSdkKernel unless a test set
// another. Tests only.
using SdkKernelFactory = std::function<ISdkKernel**(ISdkKernel**)>;
SdkKernelFactory sdkKernelFactory();
void setSdkKernelFactoryForTesting(SdkKernelFactory factory);
// Forgets the binding, so the next createRoomObject binds again. Tests only.
void resetKernelBindingForTesting();

} // namespace roomservice
