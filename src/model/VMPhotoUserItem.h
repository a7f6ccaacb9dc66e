// A user of a user-space praise reply, built by the misc web client on the
// thread that handles the reply. No lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMPhotoUserItem {
public:
    VMPhotoUserItem() { initdata(); }
    // initWithWithSpaceID:spaceNick:spaceAcatar:isSpace:
    VMPhotoUserItem(std::string spaceUid, std::string spaceNick, std::string spaceAcatar, bool isSpace);

    void initdata();

    std::string space_uid;
    std::string space_nick;
    std::string space_acatar;
    bool isspace = false;
    std::string rose_amount;
    std::vector<std::string> photoArray;
    std::string space_rid;
    std::string space_signature;
    int32_t space_user_type = 0;
    std::string space_pnum;
    std::string space_fans;
    bool isfollow = false;
    bool isPraised = false;
};
