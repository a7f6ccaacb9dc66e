#include "RoomKernel/records/ValueAddedRecords.h"

namespace {

// A text of the body: its bytes and, on reading, a terminating zero. A run
// the stream refuses leaves the text empty.
void BodyText(CByteStream& s, char* apText, uint16_t awLen)
{
    if (s.Bytes(apText, awLen, STRU_CHAT_BODY::MAX_TEXT) == 1) {
        if (!s.IsWrite()) apText[awLen] = 0;
    } else if (!s.IsWrite()) {
        apText[0] = 0;
    }
}

} // namespace

void STRU_CHAT_BODY::Serialize(CByteStream& s, uint16_t awBodyLength)
{
    s.Serialize(wMoodLen);
    BodyText(s, szMood, wMoodLen);
    s.Serialize(wControlLen);
    BodyText(s, szControl, wControlLen);
    if (!s.IsWrite()) {
        // The content takes what the body length leaves; a body length too
        // small for the other two texts leaves no content.
        const int32_t iLeft = int32_t(awBodyLength) - FIXED_LEN - wMoodLen - wControlLen;
        wContentLen = iLeft > 0 ? uint16_t(iLeft) : 0;
    }
    BodyText(s, szContent, wContentLen);
    s.Serialize(i64FromUserId);
    s.Serialize(i64ToUserId);
    s.Serialize(byChatType);
}
