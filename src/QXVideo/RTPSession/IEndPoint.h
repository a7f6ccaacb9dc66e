// The engine's local end point as the chat-room video object drives it, its
// operations in the order the engine's callers know them. Called on the
// engine's API thread under the engine mutex, except the frame sends, which
// come from the capture threads. Operations answer 1 (or true) for success.
#pragma once

#include <cstdint>

#include "QXVideo/RTPSession/ChannelInfo.h"
#include "QXVideo/RTPSession/CRtpSession.h"
#include "QXVideo/RTPSession/TransferCallbacks.h"

namespace cohost {

class IUDP;

// Copying this struct copies the pointers and not the text behind them, so the caller keeps the
// strings alive at least until SetProxyInfo returns.
struct STRU_PROXY_INFO {
    uint8_t byType = 0;
    const char* pszHost = nullptr;
    uint16_t usPort = 0;
    const char* pszUser = nullptr;
    const char* pszPassword = nullptr;
};

// Each operation takes its virtual slot from its place in this list. Adding, removing or moving
// one shifts those after it, so every implementer and caller must then be rebuilt together.
class IEndPoint {
public:
    virtual bool Open(uint16_t ausBasePort) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual int AddEndpoint(int64_t ai64EndpointID) = 0;
    virtual int SetEndpointCapability(int64_t ai64EndpointID, uint32_t auCapabilitys) = 0;
    virtual int GetEndpointCapability(int64_t ai64EndpointID, uint32_t& arCapabilitys) = 0;
    // The is-inter flag is 32 bits wide here but a single byte in ITransfer::SetEndpointIpAddr. A
    // value such as 256 would narrow to 0 on the way down, so pass only 0 or 1.
    virtual int SetEndpointIpAddr(int64_t ai64EndpointID, const char* apAddress, uint16_t ausPort, int32_t aiIsInter) = 0;
    virtual int RemoveEndPoint(int64_t ai64EndpointID) = 0;
    virtual int CreateRecvChannel(int64_t ai64EndpointID, uint32_t auChannelID, uint8_t abyDeviceType,
                                  const RecvChannelInfo& arInfo) = 0;
    virtual int SetKeyFrame(uint32_t auChannelID, const uint8_t* apData, uint32_t auLength) = 0;
    virtual int SetAvsRtmpPushUrl(const char* apUrl) = 0;
    virtual int SetAvsRtmpPullUrl(int aiMicIndex, const char* apUrl) = 0;
    virtual int RemoveRecvChannel(uint32_t auChannelID) = 0;
    // The info record is a non-const reference, unlike the one of CreateRecvChannel, so an
    // implementation may write into it. Hand over a record that nobody else is reading.
    virtual uint32_t CreateSendChannel(uint8_t abyDeviceType, SendChannelInfo& arInfo) = 0;
    // Here the caller chooses the channel ID, so keeping it distinct from the IDs already in use
    // is the caller's part.
    virtual uint32_t CreateSendChannelWithID(uint32_t auChannelID, uint8_t abyDeviceType, SendChannelInfo& arInfo) = 0;
    virtual int RemoveSendChannel(uint32_t auChannelID) = 0;
    virtual int GetSendVideoSize(int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount) = 0;
    virtual int GetSendVideoSizeByID(uint32_t auChannelID, int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount) = 0;
    virtual int GetSendVideoSize2(int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount) = 0;
    virtual int GetSendVideoSizeByID2(uint32_t auChannelID, int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount) = 0;
    virtual int GetConstValue(int32_t& arValue) = 0;
    virtual void SetProxyInfo(const STRU_PROXY_INFO& arProxy) = 0;
    virtual int GetRtpBindedPort(uint16_t& arPort) = 0;
    virtual int GetSocksBindedPort(uint16_t& arPort) = 0;
    virtual IUDP* GetLocalUdpPtr() = 0;
    virtual int SendUserData(const char* apAddress, uint16_t ausPort, int32_t aiIsInter, const uint8_t* apData,
                             int aiLength) = 0;
    virtual void SetDealDataProc(DealDataProc apProc, void* apUser) = 0;
    virtual void SetSocketErrProc(MediaMsgProc apProc, void* apUser) = 0;
    virtual void SetMediaMsgProc(MediaMsgProc apProc, void* apUser) = 0;
    // The callback travels as a bare void pointer, so the compiler cannot check its signature as
    // it does for the three typed setters above. A function of the wrong shape shows up only when
    // it is called.
    virtual void SetWavePlayerProc(void* apProc, void* apUser) = 0;
    virtual int Reserved1() = 0;
    // Allows deletion through an IEndPoint pointer. Its place in the middle of the list counts as
    // well: moving it would shift the slots from SetApplicationType onward.
    virtual ~IEndPoint() = default;
    virtual int SetApplicationType(uint8_t abyAppType, uint8_t abyNetType, int32_t aiIsInter, const char* apToken,
                                   int64_t ai64UserID, int64_t ai64EndpointID) = 0;
    // Adds the two counts that SendUserData lacks. In the terms of SendOptions, 3 copies means
    // three identical datagrams at the first send and three more at each resend, while tries is
    // the resend budget.
    virtual int SendUserDataNew(const char* apAddress, uint16_t ausPort, int32_t aiIsInter, const uint8_t* apData,
                                int aiLength, int aiCopies, int aiTries) = 0;
    virtual int CreateRecvChannelNew(int64_t ai64EndpointID, uint32_t auChannelID, uint8_t abyDeviceType,
                                     const RecvChannelInfo& arInfo, uint8_t abyReason) = 0;
    // The buffer is not const, unlike that of SendVideoFrame, so the caller should not count on
    // its bytes being unchanged afterwards. Frames come from capture threads while
    // RemoveSendChannel runs on the API thread, so an implementation has to guard its channel
    // lookup itself.
    virtual int SendAudioFrame(uint32_t auChannelID, uint8_t* apData, int aiLength, uint32_t auCaptureTime) = 0;
    virtual int SendVideoFrame(uint32_t auChannelID, const uint8_t* apData, int aiLength, uint32_t auCaptureTime,
                               int32_t aiKeyFlag) = 0;
    virtual int RemoveRecvChannelNew(uint32_t auChannelID, uint8_t abyReason, int32_t aiKeepPulling) = 0;
    virtual int SetLostPacketCheck(bool abActive) = 0;
    virtual int WriteData(const uint8_t* apData, int aiLength, const char* apAddress, uint16_t ausPort,
                          int32_t aiIsInter) = 0;
    virtual int Reserved2() = 0;
    // No length goes with the data pointer, so both sides must agree on its size outside this
    // signature.
    virtual int SetAudioSendOption(const uint8_t* apData, int32_t* apValue) = 0;
    virtual void SetPlayVolume(float afVolume) = 0;
    virtual int GetPlayVolume(float& arVolume) = 0;
    virtual void Reserved3() = 0;
    virtual int Reserved4() = 0;
    virtual void SetCaptureSource1(uint32_t auChannelID, int32_t aiValue) = 0;
    virtual void SetCaptureSource2(uint32_t auChannelID, int32_t aiValue) = 0;
    virtual void SetCaptureSource3(uint32_t auChannelID, int32_t aiValue) = 0;
    virtual void SetCaptureSource4(uint32_t auChannelID, int32_t aiValue) = 0;
    // The parameters are the same as those of CreateSendChannelWithID, so calling one in place of
    // the other compiles without a warning.
    virtual uint32_t CreateSendChannelNew(uint32_t auChannelID, uint8_t abyDeviceType, SendChannelInfo& arInfo) = 0;
    virtual int SetRecvChannelState(uint32_t auChannelID, uint32_t auState) = 0;
    virtual uint8_t GetVideoDeviceValue() = 0;
    virtual uint64_t GetIndex() = 0;
    virtual int SetIndex(uint64_t au64Index) = 0;
    virtual int SetNetType(uint8_t abyNetType, bool abIsInter) = 0;
    // Keyed by microphone index, as SetAvsRtmpPullUrl is, and not by the channel ID that
    // RemoveRecvChannel takes. Both are integers, so a mix-up compiles.
    virtual int Stop_PullStream(int aiMicIndex) = 0;
};

} // namespace cohost
