// A photo of a user's space, filled by the user-space web client. It derives
// from the user item but uses none of it. No lock.
#pragma once

#include "model/VMUserItem.h"

#include <string>

class VMPhotoItem : public VMUserItem {
public:
    VMPhotoItem() = default;

    std::string photo_id;
    std::string album_id;
    std::string photo_path;
    std::string photo_time;
    std::string photo_cnum;  // comment count
    std::string photo_pnum;  // praise count
    bool ispraised = false;
};
