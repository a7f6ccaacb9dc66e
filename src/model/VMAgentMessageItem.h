// An agent's HTML page pushed into the room (kind 13), fitted to a width of
// 300 points for the chat list. Created by the room service; read on the main
// thread.
#pragma once

#include "model/VMBaseMessageItem.h"

#include <cstdint>
#include <optional>
#include <string>

class VMAgentMessageItem : public VMBaseMessageItem {
public:
    VMAgentMessageItem() = default;

    int32_t chatType() const override { return 13; }

    void setHtmlStr(std::string html) { m_htmlStr = std::move(html); }
    // The stored page fitted to the chat width (rewritten on every call).
    std::optional<std::string> htmlStr();
    // The fitted page's height plus a margin; computed once.
    double newHeight();
    float contentHeight() override { return static_cast<float>(newHeight()); }
    int64_t agentId() const;

    // Scales the page's first width to 300 px and its first height in the same
    // ratio (a page without a usable width keeps its height), sizes its
    // background and drops the line breaks.
    std::optional<std::string> autoWidthWithHtmlStr(const std::optional<std::string>& html);
    // The digits after "agentid=" in the page, "" when there are none.
    static std::string getAgentIdWithHtmlStr(const std::optional<std::string>& html);

private:
    double m_newHeight = 0;
    std::optional<std::string> m_htmlStr;
};
