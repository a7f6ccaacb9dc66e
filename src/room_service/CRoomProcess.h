// The room service's one process object, handed to the room-server kernel as
// its ISdkProcess: it holds the four sinks (base 100, media 200, value-added
// 300, push 400) and answers the kernel's SwitchThread by running the kernel's
// queued work at once on the calling thread (the kernel's network thread).
// Lives until the process ends; holds no state of its own.
#pragma once

#include "RoomKernel/interface/ISdkProcess.h"
#include "room_service/CBaseProcess.h"
#include "room_service/CMediaProcess.h"
#include "room_service/CMpsProcess.h"
#include "room_service/CValueAddedProcess.h"

class CRoomProcess : public ISdkProcess {
public:
    static CRoomProcess& instance();

    bool GetInterface(int32_t aiId, void** appInterface) override;
    void SwitchThread() override;

    CBaseProcess m_oBaseProcess;
    CMediaProcess m_oMediaProcess;
    CValueAddedProcess m_oValueAddedProcess;
    CMpsProcess m_oMpsProcess;
};
