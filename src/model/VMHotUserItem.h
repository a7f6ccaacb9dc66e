// One anchor of the hot-anchor lists: id, name, picture, audience, mic and
// room. Built by the web API layer from a list reply, kept between runs in a
// keyed archive among the saved anchors of the logged-in user. No lock.
#pragma once

#include "platform/KeyedArchive.h"

#include <cstdint>
#include <string>

class VMHotUserItem : public platform::Codable {
public:
    VMHotUserItem() = default;

    std::string className() const override { return "VMHotUserItem"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    int64_t ID = 0;
    std::string name;
    std::string picURL;
    int32_t curUserNum = 0;
    int32_t curmic = 1;
    int64_t hallid = 0;
    bool is_recom = false;
};
