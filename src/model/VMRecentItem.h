// One entry of the logged-in user's recent-entry list (a room, or an anchor of
// the hot list), kept between runs in a keyed archive. Made by the room service
// after a room login; the recent list owns it. No lock.
#pragma once

#include "platform/KeyedArchive.h"

#include <cstdint>
#include <string>

class VMRecentItem : public platform::Codable {
public:
    VMRecentItem() = default;

    std::string className() const override { return "VMRecentItem"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    int64_t ID = 0;          // the room id, or the anchor's id for an anchor entry
    std::string name;
    std::string picURL;
    int32_t curUserNum = 0;
    int32_t curmic = 0;
    int64_t hallid = 0;      // archived with all 64 bits: room ids pass 2^32
    bool is_recom = false;
    int32_t itemType = 0;    // 1 made from a room, 0 from an anchor of the hot list
    bool isLock = false;
};
