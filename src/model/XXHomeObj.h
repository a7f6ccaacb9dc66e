// One entry of the home, followed and collected-room lists: the room's title,
// picture, audience and servers, its anchor and the reply entry it came from.
// Built by the web API layer from a list reply and read by the home screens on
// the thread that handles the reply; no lock.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

class VMUserItem;

class XXHomeObj {
public:
    XXHomeObj() = default;

    // Two entries are equal when their anchors' ids are (no anchor reads as id 0).
    bool isEqual(const XXHomeObj& other) const;

    const std::shared_ptr<VMUserItem>& user() const { return m_user; }
    // Also keeps the anchor's profile in the local user store.
    void setUser(std::shared_ptr<VMUserItem> user);

    int32_t aud = 0;
    int64_t ID = 0;                // the room id
    std::string title;
    std::string dpic;
    int64_t roomid = 0;
    std::string pos;
    nlohmann::json ip = nlohmann::json::array();
    nlohmann::json roomJson = nlohmann::json::object();
    std::string pullUrl;

private:
    std::shared_ptr<VMUserItem> m_user;
};
