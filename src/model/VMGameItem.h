// A game of the main site's game list: its name, picture, description and
// the address that opens it. Built from the list's reply on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

class VMGameItem {
public:
    VMGameItem() = default;
    // "game_name", "picurl", "descript", "url"; anything missing stays "".
    explicit VMGameItem(const nlohmann::json& dic);

    std::string gameName;
    std::string gamePic;
    std::string gameContent;
    std::string gameOpenUrl;
};
