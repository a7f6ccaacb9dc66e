// The engine's control session with the room's media server: the exit
// request when the user leaves and the change of receive state for each mic
// stream, sent as user data through the end point (the transfer numbers,
// copies, resends and waits for the server's echo). Owned by the chat-room
// video object. Callers: the engine's entry points under the engine mutex;
// DetectAvsLive from the transfer's time thread without a lock.
//
// Lock order: the engine mutex, then this session's sequence mutex, then
// whatever the end point takes inside a send. Never the other way round: the
// session calls nothing of the engine while it holds the sequence mutex.
//
// It sends only once SetServerInfo has given it a server link (the end point
// to send through), the user id, the exit value and the server's address;
// until then every send logs that it is not connected and answers 0.
#pragma once

#include "QXVideo/RTPSession/TransferCallbacks.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace cohost {

class IEndPoint;

class CRtpCommunication {
public:
    enum { MESSAGE_BUFFER = 2048, MAX_ADDRESS = 20, SEQUENCE_SLOTS = 6 };
    enum { MEDIA_AUDIO = 1, MEDIA_VIDEO = 2 };

    CRtpCommunication();
    ~CRtpCommunication();
    CRtpCommunication(const CRtpCommunication&) = delete;
    CRtpCommunication& operator=(const CRtpCommunication&) = delete;

    void Initialized();
    // The session's link to the media server; a null end point disconnects.
    void SetServerInfo(IEndPoint* apServerLink, int64_t ai64UserID, uint32_t auExitValue, const char* apAddress,
                       uint16_t ausPort);
    void SetEventProc(MediaMsgProc apProc, void* apContext);

    int32_t SendData(const uint8_t* apData, int32_t aiLength, int32_t aiCopies, int32_t aiTries);
    int32_t SendExitRq();
    int32_t ChangeUserRecvState(uint32_t auiMicIndex, uint32_t auiChannel, uint32_t auiMediaType, uint32_t auiState);
    int32_t DetectAvsLive();
    void AliveConnectStop();
    int32_t Close();

    int32_t GetDetectCount() const { return miDetectCount.load(); }
    uint16_t GetLiveDetected() const { return mwLiveDetected.load(); }
    int64_t GetSequence(uint32_t auSlot);

    // The media server's address, one value for the process: the mic
    // receivers take it as the peer of their end point entries.
    static void GetMediaServer(char (&arAddress)[MAX_ADDRESS], uint16_t& arPort);

private:
    std::atomic<int32_t> miStatus{0};
    std::atomic<int32_t> mbAlive{0};
    std::atomic<uint16_t> mwLiveDetected{0};
    std::atomic<int32_t> miDetectCount{0};
    std::atomic<int64_t> mi64DetectInterval{0};
    // Slot 2 x (mic - 1) + (media type - 1), mics 1 to 3 only: the media
    // server keeps exactly these six counters.
    int64_t mai64RecvStateSeq[SEQUENCE_SLOTS] = {};
    std::recursive_mutex moSeqMutex;
    int64_t mi64UserID = 0;
    IEndPoint* mpServerLink = nullptr;
    std::thread mhAliveThread;
    uint32_t muExitValue = 0;
    MediaMsgProc mpEventProc = nullptr;
    void* mpEventContext = nullptr;
};

} // namespace cohost
