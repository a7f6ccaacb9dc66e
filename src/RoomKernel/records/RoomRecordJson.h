// The JSON-bodied room records: id, uint16 text length, then one cJSON object
// printed unformatted. Keys are looked up without regard to case. Called on
// the thread that packs or unpacks the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <cjson/cJSON.h>

#include "RoomKernel/records/RoomRecord.h"

struct CJsonDeleter {
    void operator()(cJSON* apJson) const { cJSON_Delete(apJson); }
};
using CJsonPtr = std::unique_ptr<cJSON, CJsonDeleter>;

// Writes id and the printed object as one text; the record's length, or 0
// when the object cannot be printed or the record does not fit.
int32_t PackJsonRecord(uint16_t aiId, const cJSON* apObject, uint8_t* apBuffer, int32_t aiCapacity);

// Packs the object as record aiId and hands it to aSend (as SendRoomRecord
// does for the binary records); a record that cannot be packed is not sent
// and its length (0) is answered.
template <class Send>
int32_t SendJsonRecord(uint16_t aiId, const cJSON* apObject, Send&& aSend)
{
    uint8_t szBuffer[ROOM_RECORD_BUFFER_LEN];
    const int32_t iLen = PackJsonRecord(aiId, apObject, szBuffer, sizeof(szBuffer));
    if ((iLen & 0xFFFF) == 0) return iLen;
    return aSend(szBuffer, iLen);
}

// Parses a received JSON record of aiLen bytes (the 4 bytes of id and text
// length are stepped over, the rest is the text). aiResult: 1 parsed, -1 not
// JSON, 0 shorter than 4 bytes (ignored). The object, or null.
CJsonPtr ParseJsonRecord(const uint8_t* apData, int32_t aiLen, int32_t& aiResult);

// Members by key: an absent key gives the default, a member of another type
// reads as 0 or "". Int32 comes from the integer value, Int64 from the
// floating value (held to the int64 range).
int32_t JsonGetInt32(const cJSON* apObject, const char* apKey, int32_t aiDefault);
int64_t JsonGetInt64(const cJSON* apObject, const char* apKey, int64_t aiDefault);
// Copies a text member cut to aiSize - 1 bytes and terminated.
void JsonGetText(const cJSON* apObject, const char* apKey, char* apText, size_t aiSize, const char* apDefault);
// Adds a 64-bit integer member as its exact digits: cJSON's numbers are
// doubles, which would round ids above 2^53. False when cJSON is out of memory.
bool JsonAddInt64(cJSON* apObject, const char* apKey, int64_t ai64Value);
