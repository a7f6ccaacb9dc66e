/*
 * Connects one room at a time and links the kernel service below with the base, media and
 * value-added kernels above. Outgoing records pass straight down to the service; incoming frames
 * are unwrapped, copied and posted as tasks, which look up a handler by record id. The handlers
 * here drive the login: a visitor identity triggers the login record, a successful result starts
 * stage 1 of the key agreement, and the server's key is answered with stage 2. The modulus for
 * stage 1 is prepared on a thread started by the constructor. miRoomId, zero when there is no
 * room, decides which connections, closes and queued records still count.
 */
#include "RoomKernel/kernel/CRoomKernel.h"

#include <chrono>
#include <cstring>

#include "RoomKernel/base/KernelLog.h"
#include "RoomKernel/kernel/IKernelService.h"
#include "RoomKernel/kernel/RoomDispatch.h"
#include "RoomKernel/records/CrsRecords.h"
#include "RoomKernel/records/KeyAgreementRecords.h"
#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/records/RoomUserRecords.h"
#include "RoomKernel/task/DeleteTask.h"
#include "RoomKernel/task/RunnableMethod.h"

// Delegates with a MyCryptLib of its own; the other constructor takes ownership of the one it is
// given.
CRoomKernel::CRoomKernel(IKernelService* apService) : CRoomKernel(apService, std::make_unique<MyCryptLib>()) {}

// The three kernels receive this while the object is still being built, so their constructors may
// do no more than store it. The thread starts in the body, once the members it uses exist.
CRoomKernel::CRoomKernel(IKernelService* apService, std::unique_ptr<MyCryptLib> apCryptLib)
    : m_pService(apService), m_pCryptLib(std::move(apCryptLib)), m_oBaseKernel(this), m_oMediaKernel(this),
      m_oValueAddedKernel(this)
{
    if (m_oKeyThreadGroup.Start(&CRoomKernel::ModulusThread, this, 1, "NetWorkThread", 0) != 1) {
        // Without the thread the agreement is skipped; nothing waits for it.
        std::lock_guard<std::mutex> lock(m_oModulusMutex);
        // Without this the destructor would wait forever and SendKeyStage1 would sit out its whole
        // timeout.
        mbModulusThreadDone = true;
        KernelLog("CRoomKernel: the modulus thread could not start\n");
    }
}

CRoomKernel::~CRoomKernel()
{
    // The thread works on this object, so destruction blocks, with no timeout, until
    // PrepareModulus has reported its end.
    std::unique_lock<std::mutex> lock(m_oModulusMutex);
    m_oModulusReady.wait(lock, [this] { return mbModulusThreadDone; });
}

void* CRoomKernel::ModulusThread(void* apThreadInfo)
{
    // The thread group hands over an info block whose pUserArg is the this given to Start.
    auto* pSelf = static_cast<CRoomKernel*>(static_cast<STRU_THREAD_INFO*>(apThreadInfo)->pUserArg);
    pSelf->PrepareModulus();
    return nullptr;
}

void CRoomKernel::PrepareModulus()
{
    uint8_t* pModulus = nullptr;
    int32_t iWords = 0;
    // Runs without the lock, so a waiter with a timeout is not held up on the mutex while the
    // modulus is computed.
    m_pCryptLib->PrepareModulus(pModulus, iWords);
    std::lock_guard<std::mutex> lock(m_oModulusMutex);
    if (pModulus != nullptr) {
        // A word is four bytes: iWords = 4 copies 16 bytes.
        m_vecModulus.assign(pModulus, pModulus + 4 * iWords);
        miModulusWords = iWords;
    }
    MyCryptLib::FreeBuffer(pModulus);
    // Set even when no modulus came out, so that waiters wake at once and find the vector empty.
    mbModulusThreadDone = true;
    m_oModulusReady.notify_all();
}

// The answer tells whether a modulus exists, not whether the thread has ended: a timeout and a
// failed preparation both give false.
bool CRoomKernel::WaitForModulus(int32_t aiTimeoutMs)
{
    std::unique_lock<std::mutex> lock(m_oModulusMutex);
    m_oModulusReady.wait_for(lock, std::chrono::milliseconds(aiTimeoutMs), [this] { return mbModulusThreadDone; });
    return !m_vecModulus.empty();
}

// ---- IRoomKernelService ------------------------------------------------

void CRoomKernel::SetValue(int32_t aiValue) { m_pService->SetValue(aiValue); }

KernelUserInfo CRoomKernel::GetUserInfo() { return m_pService->GetUserInfo(); }

int64_t CRoomKernel::GetOwnUserId() { return m_pService->GetUserId(); }

int32_t CRoomKernel::SendData(const uint8_t* apData, int32_t aiLen) { return m_pService->SendRoomData(apData, aiLen); }

int32_t CRoomKernel::SendDataWithDelivery(const uint8_t* apData, int32_t aiLen, RoomDeliveryCallback aDelivered)
{
    return m_pService->SendRoomDataWithDelivery(apData, aiLen, std::move(aDelivered));
}

int32_t CRoomKernel::Connect(int32_t aiRoomId, const char* apHost, uint16_t awPort)
{
    // Asking for the current room again opens no second connection and returns 0.
    if (aiRoomId == miRoomId.load()) return 0;
    // Stored before connecting, because OnConnected closes a connection that finds the room id at
    // zero.
    miRoomId.store(aiRoomId);
    return m_pService->ConnectRoom(apHost, awPort);
}

void CRoomKernel::Close(int32_t aiRoomId)
{
    // Room 0 is closed like any other when it is the current one.
    int32_t iCurrent = aiRoomId;
    // Compares and clears in one step, so a late Close(5) after a switch to room 7 leaves room 7
    // alone. The id is zero before the socket closes, which keeps OnClosed from reporting an abort
    // the host asked for.
    if (!miRoomId.compare_exchange_strong(iCurrent, 0)) return;
    m_pService->CloseRoom();
}

// ---- what the kernel object calls ----------------------------------------

bool CRoomKernel::GetInterface(int32_t aiId, void** appInterface)
{
    if (appInterface == nullptr) return false;
    *appInterface = nullptr;
    // Each case converts to the interface type before the pointer becomes void*, since a base
    // subobject may lie at another address than the whole object. The receiver must cast back to
    // that same interface.
    switch (aiId) {
    case IBaseKernel::INTERFACE_ID:
        *appInterface = static_cast<IBaseKernel*>(&m_oBaseKernel);
        return true;
    case IMediaKernel::INTERFACE_ID:
        *appInterface = static_cast<IMediaKernel*>(&m_oMediaKernel);
        return true;
    case IValueAddedKernel::INTERFACE_ID:
        *appInterface = static_cast<IValueAddedKernel*>(&m_oValueAddedKernel);
        return true;
    default:
        return false;
    }
}

void CRoomKernel::SetProcess(ISdkProcess* apProcess)
{
    // A null process leaves the sinks set earlier in place.
    if (apProcess == nullptr) return;
    void* p = nullptr;
    apProcess->GetInterface(IBaseProcess::INTERFACE_ID, &p);
    m_pBaseProcess.store(static_cast<IBaseProcess*>(p));
    // Cleared before each query, so an interface that is not filled in ends up null and not as the
    // previous sink's pointer.
    p = nullptr;
    apProcess->GetInterface(IMediaProcess::INTERFACE_ID, &p);
    m_pMediaProcess.store(static_cast<IMediaProcess*>(p));
    p = nullptr;
    apProcess->GetInterface(IValueAddedProcess::INTERFACE_ID, &p);
    m_pValueAddedProcess.store(static_cast<IValueAddedProcess*>(p));
}

void CRoomKernel::OnConnected()
{
    // A connection whose room was left while it was being made is not wanted.
    if (miRoomId.load() == 0) m_pService->CloseRoom();
}

void CRoomKernel::OnClosed()
{
    // Takes the id and clears it in one step. Zero means Close has already ended the room, so only
    // an unexpected loss is reported.
    const int32_t iRoomId = miRoomId.exchange(0);
    if (iRoomId == 0) return;
    m_pService->PostTask(ScopedRunnableMethodFactory<IBaseProcess>::NewRunnableMethod(
        m_pBaseProcess.load(), &IBaseProcess::OnConnetAborted));
}

void CRoomKernel::OnReceive(const uint8_t* apData, int32_t aiLen)
{
    if (apData == nullptr || aiLen < 2) return;
    // The id is little-endian: bytes 34 12 (hex) read as 0x1234. Frames with another id than the
    // wrapper's are dropped.
    if (uint16_t(apData[0] | (apData[1] << 8)) != RECORD_ID_WRAPPER) return;
    // The wrapper's fields read straight from the frame, as its Serialize
    // reads them: a whole wrapper record is 10 KB to clear and copy for every
    // line, where the inner bytes are all the task needs.
    CByteStream oStream(static_cast<const void*>(apData), aiLen);
    // These reads follow the wire order of id, reserved value and length; the inner bytes come
    // right after them, so the order must not change.
    uint16_t wId = 0;
    int32_t iReserved = 0;
    uint16_t wLen = 0;
    oStream.Serialize(wId);
    oStream.Serialize(iReserved);
    oStream.Serialize(wLen);
    if (oStream.IsBroken()) return;
    // A zero length still allocates one byte. The unique_ptr frees the buffer on the early return
    // below; after release() the DeleteTask owns it.
    auto pInner = std::make_unique<uint8_t[]>(wLen == 0 ? 1 : wLen);
    if (oStream.Bytes(pInner.get(), wLen, STRU_CRS_CL_WRAPPER_ID::MAX_INNER_LEN) != 1 || oStream.IsBroken()) return;
    // The record runs first, then its buffer is freed: tasks run in posting order.
    uint8_t* pBytes = pInner.release();
    // The room id is taken now and compared again when the task runs: a record queued in room 5 is
    // dropped if room 7 is current by then.
    m_pService->PostTask(ScopedRunnableMethodFactory<CRoomKernel>::NewRunnableMethod(
        this, &CRoomKernel::DispatchRecord, miRoomId.load(), pBytes, wLen));
    m_pService->PostTask(new DeleteTask<uint8_t>(pBytes));
}

void CRoomKernel::DispatchRecord(const int32_t& aiRoomId, uint8_t* apData, uint16_t awLen)
{
    if (aiRoomId != miRoomId.load()) return;  // a record of a room left since
    Dispatch(apData, awLen);
}

// Shared by unwrapped frames and decrypted envelopes. The handler runs before this returns and
// gets the whole record including its id; an id without a handler is ignored.
void CRoomKernel::Dispatch(const uint8_t* apData, int32_t aiLen)
{
    if (apData == nullptr || aiLen < 2) return;
    const uint16_t iId = uint16_t(apData[0] | (apData[1] << 8));
    if (RoomRecordHandler pHandler = FindRoomRecordHandler(iId)) pHandler(*this, apData, aiLen);
}

// ---- login steps ---------------------------------------------------------

void CRoomKernel::OnVisitorIdentity(const STRU_CRS_CL_VISITOR_IDENTITY_ID& arRecord)
{
    if (IBaseProcess* p = GetBaseProcess())
        p->OnVisitorUserInfo(arRecord.i64UserId, arRecord.szNickName, arRecord.wPhotoNum);
    // Stored before the login record goes out, so that what is read from the service for it
    // already belongs to this visitor.
    m_pService->StoreVisitorIdentity(arRecord.i64UserId, arRecord.szNickName, arRecord.wPhotoNum);
    m_oBaseKernel.SendLoginRecord();
}

void CRoomKernel::OnLoginResult(const STRU_CRS_CL_LOGIN_RESULT_ID& arRecord)
{
    IBaseProcess* p = GetBaseProcess();
    // Result types are mapped for the host: 1 and 2 both become code 2 with the reason, 3 and 4
    // keep their number, and anything else, say 9, becomes code 1.
    switch (arRecord.byResultType) {
    case 0:
        if (p != nullptr)
            p->OnLoginSucc(arRecord.iToken, arRecord.iRoomState, arRecord.i64RoomProperty, arRecord.szTopic,
                           arRecord.szSalutatory, arRecord.szRoomPassword);
        // Outside the null check, so the key agreement starts even when no base sink is set.
        SendKeyStage1();
        break;
    case 1:
    case 2:
        if (p != nullptr) p->OnLoginFailed(2, arRecord.szReason);
        break;
    // Only the first two kinds of refusal come with a reason worth showing.
    case 3:
    case 4:
        if (p != nullptr) p->OnLoginFailed(arRecord.byResultType, nullptr);
        break;
    default:
        if (p != nullptr) p->OnLoginFailed(1, nullptr);
        break;
    }
}

// ---- key agreement -------------------------------------------------------

void CRoomKernel::SendKeyStage1()
{
    // An empty modulus would make the server's reply useless: wait for it.
    if (!WaitForModulus(MODULUS_WAIT_MS)) {
        // The login itself stands; only the agreement is left out. The wait above blocks the
        // calling thread for up to MODULUS_WAIT_MS.
        KernelLog("CRoomKernel: no key modulus yet, the key agreement is skipped\n");
        return;
    }
    STRU_CL_CRS_KEY_EXCHANGE_ID oRecord {};
    // Remembered so that stage 2 carries the same id as stage 1, even if the own id changes in
    // between.
    mi64AgreementUserId = GetOwnUserId();
    oRecord.iStage = 1;
    oRecord.i64UserId = mi64AgreementUserId;
    {
        std::lock_guard<std::mutex> lock(m_oModulusMutex);
        // The count is in words and iLength in bytes, so 4 words go with a length of 16.
        oRecord.iWordCount = miModulusWords;
        oRecord.iLength = int32_t(m_vecModulus.size());
        std::memcpy(oRecord.aValue, m_vecModulus.data(), m_vecModulus.size());
    }
    SendRoomRecord(oRecord, [this](const uint8_t* d, int32_t n) { return SendData(d, n); });
}

void CRoomKernel::OnServerKey(const STRU_CRS_CL_SERVER_KEY_ID& arRecord)
{
    if (arRecord.iStage != 1) return;
    uint8_t* pOwn = nullptr;
    // Goes in as a number of words; after AgreeKey it is used as the byte length of pOwn.
    int32_t iLength = MyCryptLib::KEY_WORDS;
    // B is read as four words; a shorter value reads as zero-extended.
    if (m_pCryptLib->AgreeKey(arRecord.aValue, pOwn, iLength) != 0 || pOwn == nullptr) return;
    STRU_CL_CRS_KEY_EXCHANGE_ID oRecord {};
    oRecord.iStage = 2;
    oRecord.i64UserId = mi64AgreementUserId;
    oRecord.iWordCount = MyCryptLib::KEY_WORDS;
    oRecord.iLength = iLength;
    std::memcpy(oRecord.aValue, pOwn, size_t(iLength));
    MyCryptLib::FreeBuffer(pOwn);
    SendRoomRecord(oRecord, [this](const uint8_t* d, int32_t n) { return SendData(d, n); });
}

void CRoomKernel::OnEnvelope(const STRU_CRS_CL_ENVELOPE_ID& arRecord)
{
    // A copy, because the record is const and DecryptEnvelope updates the length: cipher bytes in,
    // plain bytes out.
    int32_t iLength = arRecord.iLength;
    uint8_t* pPlain = m_pCryptLib->DecryptEnvelope(arRecord.aData, iLength);
    if (pPlain == nullptr) return;
    // An envelope never carries another envelope: that would recurse on the server's say-so.
    if (iLength >= 2 && uint16_t(pPlain[0] | (pPlain[1] << 8)) != RECORD_ID_ENCIPHERED_ENVELOPE)
        Dispatch(pPlain, iLength);
    // Dispatch has finished with the plain bytes by now; a handler that needs them later must make
    // its own copy.
    MyCryptLib::FreeBuffer(pPlain);
}
