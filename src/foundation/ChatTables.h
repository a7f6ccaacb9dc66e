// The tables behind chat lines: face pictures by code, VIP face numbers,
// peerage titles, and the ids of the system's own senders. Read from the
// resources on every call; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class ChatTables {
public:
    // The picture name of a face code, or "Icon_notFound".
    static std::string chatFaceImageNameWithStringExpress(std::string_view faceCode);
    // The number in a VIP face key ("c_a_12" gives 12).
    static int32_t getFaceNum(std::string_view faceKey);
    static std::string peerLevelTitle(int32_t peerLevel);
    static bool isNotUserItem(int64_t userId);
    static bool isNotGuarderItem(int64_t userId);
    // The number's decimal text (chat control strings carry face positions so).
    static std::string exchangeTenToSixteen(uint64_t value);
};
