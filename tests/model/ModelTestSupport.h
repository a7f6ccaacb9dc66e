// Every model test runs in an app home of its own and reads the test's own
// resources (two small chat-face lists, no localized-string table, so display
// texts come out with their built-in Chinese defaults).
#pragma once

#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace model_test {

std::filesystem::path home();

// What a shell command writes to its standard output.
std::string programOutput(const std::string& command);
// Output of the sqlite3 program over the file; the statement travels through a
// file so the shell never sees its quotes.
std::string sqlite3Program(const std::filesystem::path& db, const std::string& statement);

// A logged-in user (optionally in a room) for the length of a test.
class LoggedIn {
public:
    explicit LoggedIn(int64_t userId, std::string name = "me", bool inRoom = true);
    ~LoggedIn();

    std::shared_ptr<VMCurrentUserItem> user;
    std::shared_ptr<VMCurrentRoomItem> room;

    // Puts a user into the room's user list.
    std::shared_ptr<VMUserItem> addUser(int64_t id, std::string name);
};

} // namespace model_test
