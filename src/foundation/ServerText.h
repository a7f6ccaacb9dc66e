// Server text to display text and back: the wire charset is GB18030 until
// the user default "ISUTF8" turns UTF-8 on. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class ServerText {
public:
    // True while the user default "ISUTF8" is on; read afresh on every call.
    static bool isUseUTF8String();
    // The charset of server text before the UTF-8 switch.
    static std::string_view encGB();
    // NUL-terminated server bytes to display text, never failing: UTF-8 as it
    // stands while the switch is on, else GB18030 with its tags removed. A null
    // pointer or undecodable bytes give "".
    static std::string exchangeString(const char* bytes);
    // The bytes decoded in `charset` ("GB18030", "GBK", "UTF-8"...); "" for a
    // null pointer or undecodable bytes. No tag removal.
    static std::string exchangeStringEncodingType(const char* bytes, std::string_view charset);
    // URL-escaped GB18030 bytes ("+" is a blank) to text; no tag removal.
    static std::string exchangeStringHasURLCodeWithHtml(const char* bytes);
    static std::string exchangeStringHasURLCode(const char* bytes, std::string_view charset);
    // Text to server bytes in the wire encoding; "" gives the empty byte string.
    static std::string exchangeC(std::string_view text);
    // The decimal text of any 32-bit value.
    static std::string exchangeCWithInt(int32_t value);
    static bool exchageboolToBOOL(uint8_t value);
};
