/*
 * Gives the model tests their surroundings: a private app home, fixture resources, shell helpers
 * and a logged-in session. The resource variable and the home are set up by static initializers,
 * before any test body runs. LoggedIn registers its user with the shared web client and its
 * destructor removes him again, so sessions must not overlap. The model code under test finds the
 * user and his room through that client.
 */
#include "ModelTestSupport.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMRoomItem.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "support/TempAppHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace model_test {
namespace {

// Before main: the resource folder is resolved once, at its first use.
[[maybe_unused]] const bool gResources = [] {
    ::setenv("VELMORA_RESOURCES", VELMORA_FIXTURES_DIR "/model/resources", 1);
    return true;
}();

const test_support::TempAppHome& gHome = test_support::TempAppHome::install("velmora-model");

} // namespace

std::filesystem::path home() { return gHome.path(); }

std::string programOutput(const std::string& command)
{
    // Stays empty if the pipe can't be opened, so a caller can't tell that from a command that
    // printed nothing.
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

std::string sqlite3Program(const std::filesystem::path& db, const std::string& statement)
{
    // Lies beside the database and is overwritten by each call. Error messages are merged into the
    // returned text, so a failing statement shows up in the comparison.
    auto input = db.parent_path() / "statement.sql";
    platform::files::writeAtomic(input, std::string_view(statement + "\n"));
    return programOutput("sqlite3 '" + db.string() + "' < '" + input.string() + "' 2>&1");
}

LoggedIn::LoggedIn(int64_t userId, std::string name, bool inRoom)
{
    user = std::make_shared<VMCurrentUserItem>();
    user->ID = userId;
    user->setName(std::move(name));
    if (inRoom) {
        VMRoomItem entered;
        entered.ID = 5000;
        entered.name = "room";
        user->setUpCurrentRoomItemWithRoomItem(entered);
        // Taken back from the user, who builds his own current room from the entered one. Without
        // a room the member stays null, and addUser must not be called.
        room = user->currentRoomItem();
    }
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
}

LoggedIn::~LoggedIn()
{
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
}

std::shared_ptr<VMUserItem> LoggedIn::addUser(int64_t id, std::string name)
{
    auto added = std::make_shared<VMUserItem>();
    added->ID = id;
    added->setName(std::move(name));
    // The list is shared with the room's other readers and is changed under its own lock.
    std::lock_guard lock(room->userListLock);
    room->userList.push_back(added);
    return added;
}

} // namespace model_test
