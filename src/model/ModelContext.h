// Where the data items find the logged-in user and the room he is in, and the
// configured image hosts in front of the picture paths. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VMCurrentUserItem;
class VMCurrentRoomItem;

namespace model {

// The logged-in user (currentUserItem of the web API core); nullptr before the
// first login.
std::shared_ptr<VMCurrentUserItem> loggedInUser();
// The logged-in user's id, nothing without a logged-in user.
std::optional<int64_t> loggedInUserId();
// The logged-in user's current room; nullptr outside a room.
std::shared_ptr<VMCurrentRoomItem> currentRoom();

// Base address of the image server (avatars, gift pictures, theme icons):
// "VMImageHost" of the Info dictionary, else the built-in default; a test or
// the app may set it.
std::string imageHost();
void setImageHost(std::string host);
// The image host's address of a room picture "/pic/hall/<name>"; empty for
// an empty name, whose folder is no picture to ask for (the placeholder stays).
std::string hallPictureUrl(const std::string& name);
// Base address of the activity pictures of recommended rooms ("VMActivityImageHost").
std::string activityImageHost();
void setActivityImageHost(std::string host);

} // namespace model
