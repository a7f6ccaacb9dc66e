/*
 * Gives the kernel its sinks by interface id and passes its thread-switch request to the default
 * web client.
 */
#include "room_service/CRoomProcess.h"

#include "room_service/VMRoomWebClientManager.h"

CRoomProcess& CRoomProcess::instance()
{
    // Built on the first call; C++ makes that initialisation thread-safe.
    static CRoomProcess process;
    return process;
}

bool CRoomProcess::GetInterface(int32_t aiId, void** appInterface)
{
    if (appInterface == nullptr)
        return false;
    *appInterface = nullptr;
    // Each pointer is cast to its interface before it becomes void*, so the caller must cast it
    // back to that same interface type.
    switch (aiId) {
    case IBaseProcess::INTERFACE_ID:
        *appInterface = static_cast<IBaseProcess*>(&m_oBaseProcess);
        return true;
    case IMediaProcess::INTERFACE_ID:
        *appInterface = static_cast<IMediaProcess*>(&m_oMediaProcess);
        return true;
    case IValueAddedProcess::INTERFACE_ID:
        *appInterface = static_cast<IValueAddedProcess*>(&m_oValueAddedProcess);
        return true;
    case IMpsProcess::INTERFACE_ID:
        *appInterface = static_cast<IMpsProcess*>(&m_oMpsProcess);
        return true;
    default:
        // An unknown id returns false with the output already set to null.
        return false;
    }
}

void CRoomProcess::SwitchThread()
{
    if (auto client = VMRoomWebClientManager::defaultWebClient())
        client->switchTheard();
}
