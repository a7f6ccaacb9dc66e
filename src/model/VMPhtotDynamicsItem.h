// A post of a user's space, filled by the user-space web client from its
// replies on the thread that handles them. No lock.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

class VMPhtotDynamicsItem {
public:
    VMPhtotDynamicsItem() { dinamic_content.reserve(10); }

    int32_t dinamic_type = 0;
    std::string dinamic_id;
    std::vector<nlohmann::json> dinamic_content;  // the post's content entries
    std::string dinamic_time;
    std::string dinamic_cnum;  // comment count
    std::string dinamic_pnum;  // praise count
    bool ispraised = false;
};
