/*
 * Turns a cJSON object into a room record and back, and reads or adds single members. Packing
 * prints the object into a temporary text and writes it after the id; parsing hands back an owning
 * pointer, from which the getters then read. The getters tell an absent key, which gives the
 * default, from a member of the wrong type, which does not.
 */
#include "RoomKernel/records/RoomRecordJson.h"

#include <string>

#include <cstdlib>
#include <cstring>

#include "RoomKernel/base/pack/CByteStream.h"

int32_t PackJsonRecord(uint16_t aiId, const cJSON* apObject, uint8_t* apBuffer, int32_t aiCapacity)
{
    if (apObject == nullptr) return 0;
    char* pText = cJSON_PrintUnformatted(apObject);
    if (pText == nullptr) return 0;
    CByteStream oStream(apBuffer, aiCapacity, CByteStream::MODE_WRITE);
    uint16_t iId = aiId;
    int32_t iResult = 0;
    // Both fit or nothing is written: a record without its text is no record.
    if (oStream.GetRemaining() >= 2) {
        oStream.Serialize(iId);
        if (oStream.Text(pText, uint32_t(std::strlen(pText)) + 1) == 1) iResult = oStream.GetPosition();
    }
    // cJSON allocated the text; free matches its default allocator, so custom cJSON hooks would
    // need their own release here.
    std::free(pText);
    return iResult;
}

// Neither the id nor the length field is looked at: the text is whatever follows the first 4
// bytes. A record of exactly 4 bytes has no text and gives -1, not 0.
CJsonPtr ParseJsonRecord(const uint8_t* apData, int32_t aiLen, int32_t& aiResult)
{
    if (apData == nullptr || aiLen < 4) {
        aiResult = 0;
        return nullptr;
    }
    CJsonPtr pJson(cJSON_ParseWithLength(reinterpret_cast<const char*>(apData + 4), size_t(aiLen - 4)));
    aiResult = pJson != nullptr ? 1 : -1;
    return pJson;
}

int32_t JsonGetInt32(const cJSON* apObject, const char* apKey, int32_t aiDefault)
{
    const cJSON* pItem = cJSON_GetObjectItem(apObject, apKey);
    if (pItem == nullptr) return aiDefault;
    // A JSON null is a present member, so it reads as 0 even when the default is 5.
    return cJSON_IsNumber(pItem) ? pItem->valueint : 0;
}

// The member is a raw item, not a number: JsonGetInt64 on this same object reads 0 until it has
// been printed and parsed again.
bool JsonAddInt64(cJSON* apObject, const char* apKey, int64_t ai64Value)
{
    return cJSON_AddRawToObject(apObject, apKey, std::to_string(ai64Value).c_str()) != nullptr;
}

int64_t JsonGetInt64(const cJSON* apObject, const char* apKey, int64_t aiDefault)
{
    const cJSON* pItem = cJSON_GetObjectItem(apObject, apKey);
    if (pItem == nullptr) return aiDefault;
    if (!cJSON_IsNumber(pItem)) return 0;
    const double d = pItem->valuedouble;
    // Out-of-range doubles are held to the range instead of overflowing.
    if (!(d > -9223372036854775808.0)) return INT64_MIN;
    // 2^63 is exact as a double while INT64_MAX is not, hence the strict bound. The negated tests
    // also catch NaN, which ends at INT64_MIN above and never reaches the cast.
    if (!(d < 9223372036854775808.0)) return INT64_MAX;
    return static_cast<int64_t>(d);
}

void JsonGetText(const cJSON* apObject, const char* apKey, char* apText, size_t aiSize, const char* apDefault)
{
    if (apText == nullptr || aiSize == 0) return;
    const cJSON* pItem = cJSON_GetObjectItem(apObject, apKey);
    const char* pValue = pItem == nullptr ? apDefault : (cJSON_IsString(pItem) ? pItem->valuestring : "");
    // The cut applies to the default as well, and a null default gives an empty text. With aiSize
    // 4, "hello" becomes "hel".
    const size_t iLen = pValue != nullptr ? strnlen(pValue, aiSize - 1) : 0;
    if (iLen > 0) std::memcpy(apText, pValue, iLen);
    apText[iLen] = 0;
}
