// A message or comment of a user's space, filled by the user-space web
// client. No lock.
#pragma once

#include <string>

class VMPhotoMessagesItem {
public:
    std::string message_id;
    // The owner of the space.
    std::string space_user_id;
    std::string space_user_nick;
    std::string space_user_avatar;
    // The writer.
    std::string user_id;
    std::string user_nick;
    std::string user_avatar;
    // The user replied to.
    std::string reply_uid;
    std::string reply_uid_nick;
    std::string reply_user_avatar;
    std::string message;
    std::string message_type;
    std::string publish_dt;
};
