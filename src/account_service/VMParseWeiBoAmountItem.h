// Reads the passport's XML answer to a Weibo-account login: "user_id" holds
// the account server's user name, "password" its password (the last text of
// each wins). Built and parsed on the main thread.
#pragma once

#include "model/VMBaseItem.h"

#include <optional>
#include <string>

class VMParseWeiBoAmountItem : public VMBaseItem {
public:
    explicit VMParseWeiBoAmountItem(std::string data) : VMBaseItem(std::move(data)) {}

    void foundCharacters(const std::string& wholeText) override;

    std::optional<std::string> userName;
    std::optional<std::string> password;
};
