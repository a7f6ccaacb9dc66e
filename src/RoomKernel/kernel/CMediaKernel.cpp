/*
 * Turns the host's mic and media calls into room records and hands them to the room kernel
 * service. A call builds a zero-initialised record on the stack, copies its arguments in and
 * passes it to Send, whose lambda gives the packed bytes to SendData. The sender's id is read anew
 * through OwnUserId for the records that carry it. Nothing is kept between calls, so no order
 * among them is needed here.
 */
#include "RoomKernel/kernel/CMediaKernel.h"

#include "RoomKernel/records/MediaRecords.h"
#include "RoomKernel/records/RoomRecord.h"

// Asks the service on each call instead of caching the id, so a request made after the identity
// has changed carries the new one.
int64_t CMediaKernel::OwnUserId()
{
    return m_pRoomKernelService->GetUserInfo().i64UserId;
}

// R is deduced from the record passed in, so one body serves the different record types. The
// template is defined in this source file, so calls to it have to stay here too.
template <class R>
int32_t CMediaKernel::Send(R& arRecord)
{
    // The lambda captures this, so it must not outlive the call. The int32_t that SendRoomRecord
    // returns goes back to the caller unchanged.
    return SendRoomRecord(arRecord, [this](const uint8_t* apData, int32_t aiLen) {
        return m_pRoomKernelService->SendData(apData, aiLen);
    });
}

int32_t CMediaKernel::ApplyMic()
{
    STRU_CL_CRS_APPLY_MIC_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    return Send(oRecord);
}

int32_t CMediaKernel::ManageMic(int64_t ai64TargetUserId, int16_t asType, uint8_t abyMicIndex)
{
    STRU_CL_CRS_MANAGE_MIC_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.sType = asType;
    oRecord.i64TargetUserId = ai64TargetUserId;
    oRecord.byMicIndex = abyMicIndex;
    return Send(oRecord);
}

int32_t CMediaKernel::InsertMicOrder(int64_t ai64TargetUserId, uint8_t abyPosition)
{
    STRU_CL_CRS_INSERT_MIC_ORDER_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.i64TargetUserId = ai64TargetUserId;
    oRecord.byPosition = abyPosition;
    return Send(oRecord);
}

int32_t CMediaKernel::StopSpeak()
{
    STRU_CL_CRS_STOP_SPEAK_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    return Send(oRecord);
}

int32_t CMediaKernel::ChangeMicTime(uint8_t abyMinutes, uint8_t abyMicIndex)
{
    STRU_CL_CRS_MIC_TIME_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.byMinutes = abyMinutes;
    oRecord.byMicIndex = abyMicIndex;
    return Send(oRecord);
}

int32_t CMediaKernel::ManageMicState(uint8_t abyMicIndex, int16_t asType, int16_t asState)
{
    STRU_CL_CRS_MIC_STATE_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.byMicIndex = abyMicIndex;
    oRecord.sType = asType;
    oRecord.sState = asState;
    return Send(oRecord);
}

// The arguments keep their order: abyValue1 lands in element 0 and abyValue3 in element 2.
int32_t CMediaKernel::Request5421(uint8_t abyValue1, uint8_t abyValue2, uint8_t abyValue3)
{
    STRU_CL_CRS_MIC_REQUEST_5421_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.abyValue[0] = abyValue1;
    oRecord.abyValue[1] = abyValue2;
    oRecord.abyValue[2] = abyValue3;
    return Send(oRecord);
}

// Unlike its neighbours this record gets no sender id; the argument is its whole content.
int32_t CMediaKernel::Request5411(int64_t ai64Value)
{
    STRU_CL_CRS_MEDIA_REQUEST_5411_ID oRecord {};
    oRecord.i64Value = ai64Value;
    return Send(oRecord);
}

int32_t CMediaKernel::Request5403(int16_t asValue, uint8_t abyValue)
{
    STRU_CL_CRS_MIC_REQUEST_5403_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.sValue = asValue;
    oRecord.byValue = abyValue;
    return Send(oRecord);
}

// Sends a speaker list of exactly one item. A null pointer sends nothing, and since the method
// returns void the result of Send is dropped.
void CMediaKernel::SendSpeakerInfo(const RKN_STRU_SPEAKER_INFO* apSpeaker)
{
    if (apSpeaker == nullptr) return;
    STRU_CL_CRS_SPEAKER_LIST_ID oRecord {};
    // Must equal the number of items appended below, here one.
    oRecord.byCount = 1;
    // The reference points into the container, so finish filling this item before appending
    // another.
    STRU_SPEAKER_ITEM& oItem = oRecord.items.emplace_back();
    oItem.i64DstUserId = apSpeaker->i64DstUserId;
    oItem.byMicIndex = apSpeaker->byMicIndex;
    oItem.i64SpeakerId = apSpeaker->i64SpeakerId;
    oItem.byHasAudio = apSpeaker->byHasAudio;
    // The audio part is copied only when its flag is nonzero; otherwise it keeps its initial
    // value. The video part below works the same way.
    if (oItem.byHasAudio != 0) oItem.oAudio = apSpeaker->oAudio;
    oItem.byHasVideo = apSpeaker->byHasVideo;
    if (oItem.byHasVideo != 0) oItem.oVideo = apSpeaker->oVideo;
    Send(oRecord);
}

// Same shape as Request5331 and Request5333; the record type alone tells the three apart. The
// target user travels in i64Value.
int32_t CMediaKernel::Request5330(int64_t ai64TargetUserId)
{
    STRU_CL_CRS_MEDIA_REQUEST_A_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.i64Value = ai64TargetUserId;
    return Send(oRecord);
}

int32_t CMediaKernel::Request5331(int64_t ai64Value)
{
    STRU_CL_CRS_MEDIA_REQUEST_B_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.i64Value = ai64Value;
    return Send(oRecord);
}

int32_t CMediaKernel::Request5333(int64_t ai64Value)
{
    STRU_CL_CRS_MEDIA_REQUEST_C_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.i64Value = ai64Value;
    return Send(oRecord);
}

int32_t CMediaKernel::Request5542(int32_t aiValue, int16_t asValue)
{
    STRU_CL_CRS_MEDIA_SERVER_REQUEST_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.iValue = aiValue;
    oRecord.sValue = asValue;
    return Send(oRecord);
}

int32_t CMediaKernel::CloseVipWatching(int64_t ai64WatcherUserId, uint8_t abyMicIndex)
{
    STRU_CL_CRS_CLOSE_VIP_WATCHING_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.i64WatcherUserId = ai64WatcherUserId;
    oRecord.byMicIndex = abyMicIndex;
    return Send(oRecord);
}

// The id of the user to watch goes into the general i64Value field, while i64UserId stays the one
// who asks.
int32_t CMediaKernel::ApplyWatchVip(int64_t ai64VipUserId)
{
    STRU_CL_CRS_APPLY_WATCH_VIP_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.i64Value = ai64VipUserId;
    return Send(oRecord);
}
