// The parser of the recommended-app list: an XML reply of "app" elements
// (attributes "id" and "asc") holding "app_name", "pic_url", "down_url" and
// "intro". Made, parsed and read by the web client on the thread that handles
// the reply. No lock.
#pragma once

#include "model/VMBaseItem.h"
#include "model/VMRecommentAppItem.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMRecommentAppListParseItem : public VMBaseItem {
public:
    // initWithData: the reply; parse() fills appList.
    explicit VMRecommentAppListParseItem(std::string data);

    void didStartElement(const std::string& name, const std::map<std::string, std::string>& attributes) override;
    void foundCharacters(const std::string& wholeText) override;
    void didEndElement(const std::string& name, const std::string& text) override;

    // The apps in document order; unset until the first app ends.
    std::optional<std::vector<std::shared_ptr<VMRecommentAppItem>>> appList;
    // The app being read; empty between apps.
    std::shared_ptr<VMRecommentAppItem> recommentAppItem;
};
