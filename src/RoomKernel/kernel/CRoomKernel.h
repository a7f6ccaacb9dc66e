// The room protocol inside the kernel object: the current room, the request
// kernels the host calls, the sinks it reports to, the receive hand-off and
// dispatch of room records, and the session-key agreement. Requests come on
// the host's threads; receiving, dispatching, the login steps that follow a
// reply and the key agreement run on the network thread; a one-shot thread
// prepares the agreement's modulus at construction.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "RoomKernel/base/ThreadGroup/ThreadGroup.h"
#include "RoomKernel/crypt/MyCryptLib.h"
#include "RoomKernel/interface/ISdkProcess.h"
#include "RoomKernel/kernel/CBaseKernel.h"
#include "RoomKernel/kernel/CMediaKernel.h"
#include "RoomKernel/kernel/CValueAddedKernel.h"
#include "RoomKernel/kernel/IRoomKernelService.h"

class IKernelService;
struct STRU_CRS_CL_VISITOR_IDENTITY_ID;
struct STRU_CRS_CL_LOGIN_RESULT_ID;
struct STRU_CRS_CL_SERVER_KEY_ID;
struct STRU_CRS_CL_ENVELOPE_ID;

class CRoomKernel : public IRoomKernelService {
public:
    // How long stage 1 of the agreement waits for the modulus being prepared:
    // on a loaded machine its thread may not have run by the login's answer,
    // and an agreement skipped loses the room (the server hears no stage 1).
    // Within the server's own wait for it (the sandbox's 20 s).
    enum { MODULUS_WAIT_MS = 15000 };

    explicit CRoomKernel(IKernelService* apService);
    // With the key library to agree with (its modulus prepared on the
    // thread this starts).
    CRoomKernel(IKernelService* apService, std::unique_ptr<MyCryptLib> apCryptLib);
    // Waits for the modulus thread when it still runs.
    ~CRoomKernel();
    CRoomKernel(const CRoomKernel&) = delete;
    CRoomKernel& operator=(const CRoomKernel&) = delete;

    // IRoomKernelService
    void SetValue(int32_t aiValue) override;
    KernelUserInfo GetUserInfo() override;
    int32_t SendData(const uint8_t* apData, int32_t aiLen) override;
    int32_t SendDataWithDelivery(const uint8_t* apData, int32_t aiLen, RoomDeliveryCallback aDelivered) override;
    int32_t Connect(int32_t aiRoomId, const char* apHost, uint16_t awPort) override;
    void Close(int32_t aiRoomId) override;
    int32_t GetRoomId() override { return miRoomId.load(); }

    // What the kernel object calls.
    bool GetInterface(int32_t aiId, void** appInterface);
    void SetProcess(ISdkProcess* apProcess);
    void OnConnected();
    void OnClosed();
    // One frame body from the room socket (network thread).
    void OnReceive(const uint8_t* apData, int32_t aiLen);

    // Runs the record's handler when aiRoomId is still the current room.
    void DispatchRecord(const int32_t& aiRoomId, uint8_t* apData, uint16_t awLen);

    // For the record handlers (network thread).
    IBaseProcess* GetBaseProcess() const { return m_pBaseProcess.load(); }
    IMediaProcess* GetMediaProcess() const { return m_pMediaProcess.load(); }
    IValueAddedProcess* GetValueAddedProcess() const { return m_pValueAddedProcess.load(); }
    int64_t GetOwnUserId();
    void OnVisitorIdentity(const STRU_CRS_CL_VISITOR_IDENTITY_ID& arRecord);
    void OnLoginResult(const STRU_CRS_CL_LOGIN_RESULT_ID& arRecord);
    void OnServerKey(const STRU_CRS_CL_SERVER_KEY_ID& arRecord);
    void OnEnvelope(const STRU_CRS_CL_ENVELOPE_ID& arRecord);

    // True once the modulus is prepared (waits up to aiTimeoutMs).
    bool WaitForModulus(int32_t aiTimeoutMs);

private:
    static void* ModulusThread(void* apThreadInfo);
    void PrepareModulus();
    void SendKeyStage1();
    void Dispatch(const uint8_t* apData, int32_t aiLen);

    std::atomic<int32_t> miRoomId { 0 };
    IKernelService* m_pService;
    std::unique_ptr<MyCryptLib> m_pCryptLib;

    std::mutex m_oModulusMutex;  // the modulus copy and the thread's state
    std::condition_variable m_oModulusReady;
    std::vector<uint8_t> m_vecModulus;  // p, 16 bytes once prepared
    int32_t miModulusWords = 0;
    bool mbModulusThreadDone = false;

    int64_t mi64AgreementUserId = 0;  // network thread only
    ThreadGroup m_oKeyThreadGroup;

    CBaseKernel m_oBaseKernel;
    CMediaKernel m_oMediaKernel;
    CValueAddedKernel m_oValueAddedKernel;

    std::atomic<IBaseProcess*> m_pBaseProcess { nullptr };
    std::atomic<IMediaProcess*> m_pMediaProcess { nullptr };
    std::atomic<IValueAddedProcess*> m_pValueAddedProcess { nullptr };
};
