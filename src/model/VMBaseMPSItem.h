// One message of the push server, read from its XML: its type, the user and
// value of a balance change, and the text of a text message. Parsed by the
// room service's push sink on the kernel thread.
#pragma once

#include "model/VMBaseItem.h"

#include <cstdint>
#include <string>

class VMBaseMPSItem : public VMBaseItem {
public:
    VMBaseMPSItem() = default;
    // initWithData: the message's XML; call parse() to read it.
    explicit VMBaseMPSItem(std::string data);

    void foundCharacters(const std::string& wholeText) override;

    int32_t mpsType = 0;           // 0 to 5; 2 text, 4 balance change, 5 gain
    int64_t userID = 0;
    int64_t values = 0;
    std::string messageText;
};
