// Fuzz target of the room-server kernel's receiving side: arbitrary bytes as
// a room-server frame (cut and deciphered), as a wrapper record from the
// room socket, as an inner record straight into the dispatcher, and as a
// push-server frame and message. Every sink is the interfaces' empty default.
// Built in the fuzz build (VELMORA_FUZZ) and run by scripts/fuzz.sh.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "RoomKernel/base/pack/NetPack/CNetPackCRS.h"
#include "RoomKernel/base/pack/NetPack/CNetPackMPS.h"
#include "RoomKernel/interface/ISdkProcess.h"
#include "RoomKernel/kernel/CKernel.h"
#include "RoomKernel/kernel/CMpsKernel.h"
#include "OfflineKernelService.h"

namespace {

// Answers SwitchThread at once, as the room service does; all sinks do nothing.
class SilentProcess : public ISdkProcess,
                      public IBaseProcess,
                      public IMediaProcess,
                      public IValueAddedProcess,
                      public IMpsProcess {
public:
    explicit SilentProcess(ISdkKernel& arKernel) : m_rKernel(arKernel) {}
    bool GetInterface(int32_t aiId, void** appInterface) override
    {
        *appInterface = nullptr;
        switch (aiId) {
        case IBaseProcess::INTERFACE_ID: *appInterface = static_cast<IBaseProcess*>(this); break;
        case IMediaProcess::INTERFACE_ID: *appInterface = static_cast<IMediaProcess*>(this); break;
        case IValueAddedProcess::INTERFACE_ID: *appInterface = static_cast<IValueAddedProcess*>(this); break;
        case IMpsProcess::INTERFACE_ID: *appInterface = static_cast<IMpsProcess*>(this); break;
        default: return false;
        }
        return true;
    }
    void SwitchThread() override { m_rKernel.RunTasks(); }

private:
    ISdkKernel& m_rKernel;
};

struct Harness {
    CKernel oKernel;
    SilentProcess oProcess { oKernel };
    CNetPackCRS oPackCRS;
    CNetPackMPS oPackMPS;
    OfflineKernelService oService;
    CMpsKernel oMps { &oService };

    Harness()
    {
        oKernel.SetProcess(&oProcess);
        oKernel.SetUserInfo(1001, "fuzz", "fuzz", 1, 0, 0, 0, 0);
        oService.StoreUserInfo(1001, "fuzz", "fuzz", 1, 0, 0, 0, 0);
        oMps.SetProcess(&oProcess);
    }
};

Harness& GetHarness()
{
    // Built once and kept: its threads live as long as the fuzzing process.
    static Harness* s_pHarness = new Harness();
    return *s_pHarness;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* apData, size_t aiSize)
{
    if (aiSize < 1 || aiSize > 65535) return 0;
    Harness& h = GetHarness();
    const uint8_t byMode = apData[0];
    const uint8_t* pData = apData + 1;
    const int32_t iLen = int32_t(aiSize - 1);
    CRoomKernel& rRoom = h.oKernel.GetRoomKernel();

    switch (byMode % 4) {
    case 0: {
        // A room-server frame: cut, decipher, then the wrapper it holds.
        uint8_t szBody[DEF_MAX_BUFFER_LEN];
        int32_t iBodyLen = sizeof(szBody);
        int32_t iFrameLen = 0;
        if (h.oPackCRS.Unpack(pData, iLen, szBody, iBodyLen, iFrameLen) == 1) rRoom.OnReceive(szBody, iBodyLen);
        break;
    }
    case 1:
        // A frame body as the room socket hands it over: the wrapper 5326.
        rRoom.OnReceive(pData, iLen);
        break;
    case 2: {
        // An inner record straight into the dispatcher, for the current room.
        std::vector<uint8_t> vecCopy(pData, pData + iLen);
        rRoom.DispatchRecord(rRoom.GetRoomId(), vecCopy.empty() ? nullptr : vecCopy.data(), uint16_t(vecCopy.size()));
        break;
    }
    default: {
        // A push-server frame, then its payload as a pushed message.
        uint8_t szPayload[DEF_MAX_BUFFER_LEN];
        int32_t iPayloadLen = sizeof(szPayload);
        int32_t iFrameLen = 0;
        if (h.oPackMPS.Unpack(pData, iLen, szPayload, iPayloadLen, iFrameLen) == 1)
            h.oMps.OnReceive(szPayload, iPayloadLen);
        h.oMps.OnReceive(pData, iLen);
        break;
    }
    }
    return 0;
}
