// The web core's handling of reply bytes from outside: block replies read as
// UTF-8 or GB18030, the carrier reply, the city-list switch file and the
// downloaded word list, and the request layer's reply checks with null
// removal, and the list replies' names and the emoji test on any text. The
// first byte picks the reader.
#include "RoomKernel/CCheckIllegalWord.h"
#include "foundation/VMWebClientManager.h"
#include "web_api/NSObjectHTTP.h"
#include "web_api/NSObjectXX.h"
#include "platform/Utf16.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t pick = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (pick % 8) {
    case 0:
        (void)VMWebClientManager::replyText(bytes, false);
        break;
    case 1:
        (void)VMWebClientManager::replyText(bytes, true);
        break;
    case 2:
        if (auto type = VMWebClientManager::carrierNumberFromReply(bytes)) {
            if (*type < 0 || *type > 9)
                __builtin_trap();
        }
        break;
    case 3: {
        platform::HttpResponse response;
        response.status = 200 + (pick >> 4);
        response.body.assign(bytes.begin(), bytes.end());
        (void)VMWebClientManager::limitCityText(response);
        break;
    }
    case 4: {
        std::vector<std::string> words;
        (void)CCheckIllegalWord::ParseWordFile(data + 1, size - 1, words);
        break;
    }
    case 5: {
        platform::HttpResponse response;
        response.status = 200;
        response.headers.emplace_back("Content-Type", (pick & 0x80) ? "text/html" : "application/json");
        response.body.assign(bytes.begin(), bytes.end());
        auto checked = NSObjectHTTP::checkReply(response);
        if (checked.value) {
            NSObjectHTTP::removeNullIdWithId(*checked.value);
            // No null may be left behind for a caller to read.
            std::vector<const nlohmann::json*> pending{&*checked.value};
            bool holdsNull = false;
            while (!pending.empty() && !holdsNull) {
                const auto* value = pending.back();
                pending.pop_back();
                if (!value->is_structured())
                    continue;
                for (const auto& child : *value) {
                    holdsNull = holdsNull || child.is_null();
                    pending.push_back(&child);
                }
            }
            if (holdsNull)
                __builtin_trap();
        }
        break;
    }
    case 6: {
        // A list entry's name: whatever the escapes, the answer is UTF-8.
        const std::string name = NSObjectXX::URLDecodedString(std::string(bytes));
        if (!platform::utf16::isValidUtf8(name))
            __builtin_trap();
        break;
    }
    case 7:
        (void)NSObjectXX::stringContainsEmoji(std::string(bytes));
        break;
    }
    return 0;
}
