// One recommended app of the recommended-app list, made by the list's parser
// from an "app" element. No lock.
#pragma once

#include "model/VMBaseItem.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class VMRecommentAppItem : public VMBaseItem {
public:
    VMRecommentAppItem() = default;
    // initWithDic: the attributes of the "app" element: "id" and "asc", read
    // as 64-bit integers; the four texts stay unset.
    explicit VMRecommentAppItem(const std::map<std::string, std::string>& attributes);

    // "VMRecommentAppItem:/nID-%lld/nascIndex-%lld\nname-%@/npicUrl-%@/ndownUrl-%@/nintro-%@"
    // with "(null)" for an unset text.
    std::string description() const;

    int64_t ID = 0;
    int64_t ascIndex = 0;  // sort index
    std::optional<std::string> name;
    std::optional<std::string> picUrl;
    std::optional<std::string> downUrl;
    std::optional<std::string> introducion;
};
