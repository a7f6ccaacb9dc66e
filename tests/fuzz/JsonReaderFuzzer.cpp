// Fuzz target of the bounded JSON reader and the checked field readers, then
// a table of the client's readers of reply objects. The reader either refuses
// a text or gives a value no deeper and no larger than its limits; a checked number is
// always in range; the item readers take any value without a crash. The first
// byte picks the item reader.
#include "foundation/VMNSNULLCategory.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMGameItem.h"
#include "model/VMGiftItem.h"
#include "model/VMRoomItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "platform/Json.h"
#include "web_api/NSObjectHTTP.h"
#include "web_api/ReplyReading.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace {

// How deep the value goes and how many values it holds, counted without
// recursion.
int depthOf(const nlohmann::json& root, size_t& values)
{
    int deepest = 0;
    values = 0;
    std::vector<std::pair<const nlohmann::json*, int>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        ++values;
        deepest = std::max(deepest, depth);
        if (value->is_structured())
            for (const auto& child : *value)
                pending.push_back({&child, depth + 1});
    }
    return deepest;
}

void readFields(const nlohmann::json& reply)
{
    static const char* const kKeys[] = {"code", "msg", "data", "id", "uid", "num", "price", "type", "list", "stype"};
    for (const char* key : kKeys) {
        const auto& value = ReplyReading::member(reply, key);
        if (const auto n = ReplyReading::number(value); n && value.is_number_float()) {
            const double d = value.get<double>();
            if (!(d > -9.3e18 && d < 9.3e18))
                __builtin_trap();
        }
        (void)ReplyReading::integer(value);
        const int64_t small = ReplyReading::integer32(value);
        if (small < std::numeric_limits<int32_t>::min() || small > std::numeric_limits<int32_t>::max())
            __builtin_trap();
        (void)ReplyReading::member(reply, key, "id");
        (void)ReplyReading::entries(value);
        (void)VMNSNULLCategory::stringValue(value);
    }
    (void)ReplyReading::code(reply);
    (void)ReplyReading::msg(reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto reply = NSObjectHTTP::parseReply(text);
    if (reply.is_discarded())
        return 0;
    size_t values = 0;
    if (depthOf(reply, values) > NSObjectHTTP::kMaxReplyDepth + 1 ||
        values * platform::kJsonValueCost > platform::jsonCostAllowed(text.size()))
        __builtin_trap();
    (void)platform::printJson(reply);
    NSObjectHTTP::removeNullIdWithId(reply);
    readFields(reply);
    readFields(ReplyReading::member(reply, "data"));
    if (!reply.is_object())
        return 0;
    switch (data[0] % 5) {
    case 0:
        (void)VMGiftItem(reply);
        break;
    case 1:
        (void)VMSourceGiftCategoryItem(reply);
        break;
    case 2:
        (void)VMGameItem(reply);
        break;
    case 3: {
        VMCurrentRoomItem room{VMRoomItem()};
        room.setValueWithDic(reply);
        break;
    }
    default:
        for (const auto& entry : ReplyReading::entries(ReplyReading::member(reply, "data")))
            if (entry.is_object())
                (void)VMGiftItem(entry);
        break;
    }
    return 0;
}
