/*
 * Answers lookups for chat lines from bundled property lists, localized strings and fixed id
 * ranges. A face code is searched by value, first in the plain face dictionary, then through the
 * VIP dictionaries in list order, where getFaceNum supplies the sort number of each key. No call
 * keeps state for the next.
 */
#include "foundation/ChatTables.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

std::string ChatTables::chatFaceImageNameWithStringExpress(std::string_view faceCode)
{
    auto& bundle = platform::Bundle::main();
    if (const auto path = bundle.pathForResource("VMChatFaceList", "plist")) {
        // An unreadable file becomes null, fails the is_object test and lets the search go on to
        // the VIP lists.
        const nlohmann::json faces = platform::PropertyList::readFile(*path).value_or(nlohmann::json());
        if (faces.is_object())
            for (const auto& [picture, code] : faces.items())
                if (code.is_string() && code.get_ref<const std::string&>() == faceCode)
                    return picture;
    }
    if (const auto path = bundle.pathForResource("VMVipChatFace", "plist")) {
        const nlohmann::json lists = platform::PropertyList::readFile(*path).value_or(nlohmann::json());
        if (lists.is_array()) {
            for (const auto& faces : lists) {
                if (!faces.is_object())
                    continue;
                std::vector<std::string> keys;
                for (const auto& [key, code] : faces.items())
                    keys.push_back(key);
                // Text order would put c_a_10 before c_a_9. The walk below runs backwards, so when
                // several keys share a code the highest number wins, and keys of equal number are
                // met in reverse text order.
                std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
                    return getFaceNum(a) < getFaceNum(b);
                });
                for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
                    // The key must exist: subscripting a const object with an absent key is
                    // undefined. It was collected from this same dictionary.
                    const nlohmann::json& code = faces[*it];
                    if (code.is_string() && code.get_ref<const std::string&>() == faceCode)
                        return *it;
                }
            }
        }
    }
    return "Icon_notFound";
}

int32_t ChatTables::getFaceNum(std::string_view faceKey)
{
    std::string number(faceKey);
    for (const char* part : {"c_a_", "c_b_", "c_c_", "c_d_", "c_e_", "/"})
        number = VMStringCategory::replaceAllString(number, part, "");
    return VMNSNULLCategory::intValue(nlohmann::json(number));
}

std::string ChatTables::peerLevelTitle(int32_t peerLevel)
{
    static constexpr const char* kDefaults[] = {"紫金皇冠", "黄金皇冠", "宝石皇冠", "钻石皇冠", "王者皇冠"};
    // Also keeps the array index within 0 to 4: level 3 reads kDefaults[2] and the key
    // PEER_LEVEL_TITLE3.
    if (peerLevel < 1 || peerLevel > 5)
        return {};
    const std::string key = "PEER_LEVEL_TITLE" + std::to_string(peerLevel);
    return platform::Bundle::main().localizedString(key, kDefaults[peerLevel - 1]);
}

bool ChatTables::isNotUserItem(int64_t userId)
{
    return userId == 0 || (userId >= 8001 && userId <= 8003);
}

bool ChatTables::isNotGuarderItem(int64_t userId)
{
    // 8002 passes both tests, 9002 only this one.
    return isNotUserItem(userId) || (userId >= 9001 && userId <= 9003);
}

std::string ChatTables::exchangeTenToSixteen(uint64_t value) { return std::to_string(value); }
