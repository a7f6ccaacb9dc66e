/*
 * Gives the host plain functions over one shared CChatRoomVideo object, reached through Engine(),
 * and keeps no state of its own. Most calls hand their arguments straight on and return the
 * engine's result unchanged. The four getters do more: the engine fills a format description, and
 * its codec name, picture size and numbers are turned into the small codes and narrow fields of
 * the host's records. Those record pointers may be null, in which case the engine is still asked
 * and nothing is written. Where a result is checked for logging, zero counts as failure.
 */
#include "ChatRoomVideoP2P/AvsInterface.h"

#include "ChatRoomVideoP2P/CChatRoomVideo.h"
#include "QXVideo/EngineLog.h"

#include <iterator>

namespace cohost {

namespace {

CChatRoomVideo& Engine()
{
    return CChatRoomVideo::Instance();
}

// Codec names as the room configures them, to the numbers the host knows;
// 0 for a name it does not know (the empty name of a missing mic too).
uint8_t AudioCodecType(const STRU_FORMAT_INFO& arFormat)
{
    // The position is the code: index plus one, so "mp3" gives 1, "aac" 4 and "opus" 5. A name
    // inserted anywhere but at the end would renumber those after it for the host.
    static const char* const kNames[] = {"mp3", "g7231", "g7221", "aac", "opus"};
    for (uint8_t i = 0; i < std::size(kNames); ++i)
        if (arFormat.CodecIs(kNames[i]))
            return uint8_t(i + 1);
    return 0;
}

// Returns 0 for an unknown name, and also for "divx" (4) when abWithDivx is false. The caller then
// leaves the codec type in its record alone.
uint8_t VideoCodecType(const STRU_FORMAT_INFO& arFormat, bool abWithDivx)
{
    struct Name { const char* pszName; uint8_t byType; };
    static const Name kNames[] = {{"mpeg4", 1}, {"h263", 2}, {"vcm", 3}, {"divx", 4},
                                  {"h264", 5},  {"vp8", 6},  {"x264", 7}};
    for (const Name& rName : kNames)
        if (arFormat.CodecIs(rName.pszName) && (abWithDivx || rName.byType != 4))
            return rName.byType;
    return 0;
}

// Both sides must match exactly: 176x144 gives 2, while 144x176, 320x240 or 0x0 fall through to 3,
// the code for every size outside the table.
uint8_t VideoSizeType(int32_t aiWidth, int32_t aiHeight)
{
    struct Size { int32_t iWidth, iHeight; uint8_t byType; };
    static const Size kSizes[] = {{128, 96, 1}, {176, 144, 2}, {264, 216, 4}, {576, 432, 5}};
    for (const Size& rSize : kSizes)
        if (rSize.iWidth == aiWidth && rSize.iHeight == aiHeight)
            return rSize.byType;
    return 3;
}

// Fills the record's fields other than the codec type from an audio format.
void FillAudioConf(const STRU_FORMAT_INFO& arFormat, AvsMicAudioConf& arConf)
{
    // The generic values mean different things by medium: here iValue1 is the sample rate, iValue2
    // the bits per sample and iValue3 the channels, while for video they are width, height and
    // frame rate. The casts keep only the low bits, so a bit rate of 70000 would arrive as 4464.
    arConf.lSamplesPerSec = arFormat.iValue1;
    arConf.wKBitsPerSec = uint16_t(arFormat.iBitRate);
    arConf.byChannels = uint8_t(arFormat.iValue3);
    arConf.byBitsPerSample = uint8_t(arFormat.iValue2);
}

} // namespace

int32_t OpenAvs()
{
    return Engine().Open();
}

void CloseAvs()
{
    Engine().Close();
}

int32_t BeginAvsSpeak(uint32_t auMicIndex)
{
    const int32_t liResult = Engine().BeginSpeak(auMicIndex);
    if (!liResult)
        EngineLog("TEST_INTERFACE -- BeginSpeak Failed");
    return liResult;
}

int32_t StopAvsSpeak()
{
    return Engine().StopSpeak();
}

int32_t GetAvsMicAudioConf(uint32_t auMicIndex, AvsMicAudioConf* apConf)
{
    STRU_FORMAT_INFO oFormat;
    // Returned as it is even when the record is not filled, so the result alone does not tell a
    // caller that apConf was written. Presetting byCodecType to 0 does, as no known codec has that
    // number.
    const int32_t iResult = Engine().GetMicAudioConf(auMicIndex, oFormat);
    // An unknown codec leaves the caller's record as it was.
    const uint8_t byType = AudioCodecType(oFormat);
    if (apConf != nullptr && byType != 0) {
        apConf->byCodecType = byType;
        FillAudioConf(oFormat, *apConf);
    }
    return iResult;
}

int32_t GetAvsMicVideoConf(uint32_t auMicIndex, AvsMicVideoConf* apConf)
{
    STRU_FORMAT_INFO oFormat;
    const int32_t iResult = Engine().GetMicVideoConf(auMicIndex, oFormat);
    // "divx" is accepted here, unlike in GetAvsLocalVideoInfo. With an unknown codec the whole
    // record stays untouched, not just its codec type.
    const uint8_t byType = VideoCodecType(oFormat, true);
    if (apConf != nullptr && byType != 0) {
        apConf->byCodecType = byType;
        apConf->bySizeType = VideoSizeType(oFormat.iValue1, oFormat.iValue2);
        apConf->lBitRate = oFormat.iBitRate;
        apConf->byFramePerSecond = uint8_t(oFormat.iValue3);
    }
    return iResult;
}

// Returns 1 in every case, a null apInfo included; the engine call's outcome is not passed on.
int32_t GetAvsLocalAudioInfo(AvsLocalAudioInfo* apInfo)
{
    LocalFormatInfo oInfo;
    Engine().GetLocalAudioInfo(oInfo);
    if (apInfo != nullptr) {
        // An unknown codec leaves only the codec type as it was.
        if (const uint8_t byType = AudioCodecType(oInfo.oFormat))
            apInfo->conf.byCodecType = byType;
        FillAudioConf(oInfo.oFormat, apInfo->conf);
        apInfo->ulChannelID = oInfo.mulChannelID;
    }
    return 1;
}

int32_t GetAvsLocalVideoInfo(AvsLocalVideoInfo* apInfo)
{
    LocalFormatInfo oInfo;
    // Set before the call, so wBitCount comes out as 24 unless the engine writes another depth.
    oInfo.iBitCount = 24;
    const int32_t iResult = Engine().GetLocalVideoInfo(oInfo);
    if (apInfo != nullptr) {
        // With divx excluded, a "divx" format leaves byCodecType at its old value while the fields
        // below are still overwritten. They are written whatever iResult is, so check the result
        // before using them.
        if (const uint8_t byType = VideoCodecType(oInfo.oFormat, false))
            apInfo->byCodecType = byType;
        apInfo->byFramePerSecond = uint8_t(oInfo.oFormat.iValue3);
        apInfo->wWidth = uint16_t(oInfo.oFormat.iValue1);
        apInfo->wHeight = uint16_t(oInfo.oFormat.iValue2);
        apInfo->wBitCount = uint16_t(oInfo.iBitCount);
        apInfo->ulChannelID = oInfo.mulChannelID;
    }
    return iResult;
}

int32_t OpenAvsLocalVideo(const char* apDeviceName, int32_t aiNameLength, uint32_t auMicIndex)
{
    // The last argument is fixed at -1, so callers of this function cannot choose it.
    const int32_t liResult = Engine().OpenLocalVideo(apDeviceName, aiNameLength, auMicIndex, -1);
    if (!liResult)
        EngineLog("TEST_INTERFACE -- OpenLocalVideo Failed");
    return liResult;
}

int32_t CloseAvsLocalVideo()
{
    return Engine().CloseLocalVideo(0);
}

int32_t SetAvsMicState(uint32_t auMicIndex, uint8_t abyState)
{
    return Engine().SetMicVideoState(auMicIndex, abyState);
}

int32_t SetAvsSendState(uint8_t abyMediaType, uint8_t abyState)
{
    return Engine().SetSendState(abyMediaType, abyState);
}

int32_t SetAvsDataProc(int32_t aiIndex, AvsDataProc apProc, void* apContext)
{
    return Engine().SetDataProc(aiIndex, apProc, apContext);
}

int32_t SendAvsAudioFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulCaptureTime)
{
    // A null buffer gives 0, the same value as a failed send, but returns before anything is
    // logged or the engine is called. auSize is passed on unchecked.
    if (apBuffer == nullptr)
        return 0;
    EngineLog("SendAvsAudioFrame 发送数据 databuff:%p\n", static_cast<const void*>(apBuffer));
    const int32_t lbRet = Engine().SendAudioFrame(auChannelID, apBuffer, auSize, aulCaptureTime);
    if (!lbRet)
        EngineLog("TEST_INTERFACE -- SendAudioFrame Failed");
    EngineLog("SendAvsAudioFrame finish 发送数据 lbRet:%d\n", int(lbRet));
    return lbRet;
}

int32_t SendAvsVideoFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulCaptureTime,
                          int32_t abKeyFrame)
{
    // Same early return as for audio: 0 and no log line. A frame that gets past it is logged
    // before and after the send, with a further line between them if the send fails.
    if (apBuffer == nullptr)
        return 0;
    EngineLog("SendAvsVideoFrame 发送数据 databuff :%p\n", static_cast<const void*>(apBuffer));
    const int32_t lbRet = Engine().SendVideoFrame(auChannelID, apBuffer, auSize, aulCaptureTime, abKeyFrame);
    if (!lbRet)
        EngineLog("TEST_INTERFACE -- SendAvsVideoFrame Failed");
    EngineLog("SendAvsVideoFrame finish 发送数据 lbRet:%d\n", int(lbRet));
    return lbRet;
}

// The first parameter is unnamed because it is ignored; only the address, port and server ID reach
// the engine.
int32_t CalcAvsRTT(int64_t, const char* apAddress, uint16_t awPort, int64_t alServerID)
{
    return Engine().CalcRTT(apAddress, awPort, alServerID);
}

int32_t InitAvsAVConfigParam(const char* apText, uint32_t* apMicCount, uint8_t* apBigVideo)
{
    return Engine().InitAVConfigParam(apText, apMicCount, apBigVideo);
}

int32_t SuspendAvsAudio(uint32_t auMicIndex, uint8_t abyState, uint8_t abyNoMessage)
{
    return Engine().SuspendAudio(auMicIndex, abyState, abyNoMessage);
}

int32_t SuspendAvsVideo(uint32_t auMicIndex, uint8_t abyState, uint8_t abyNoMessage)
{
    return Engine().SuspendVideo(auMicIndex, abyState, abyNoMessage);
}

int32_t SetAvsRtmpPushUrl(const char* apUrl)
{
    return Engine().SetRtmpPushUrl(apUrl);
}

int32_t SetAvsRtmpPullUrl(uint32_t auMicIndex, const char* apUrl)
{
    return Engine().SetRtmpPullUrl(auMicIndex, apUrl);
}

} // namespace cohost
