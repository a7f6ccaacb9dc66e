// Fuzz target of the chat text helpers that meet what users type and what
// other users sent: face codes turned into placeholders and the face control
// string, face codes removed from a line before it is sent, a face code's
// picture name and a VIP face key's number; and the receipt encoder, checked
// against OpenSSL's Base64 of the same bytes. The first byte picks the helper.
#include "foundation/Base64.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "model/VMMessageItem.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: {
        VMMessageItem line { std::string(text), 0, 1 };
        line.controlString();
        break;
    }
    case 1:
        (void)VMStringCategory::deleteChatFaceString(text);
        break;
    case 2:
        (void)VMUitily::defaultUitily().chatFaceImageNameWithStringExpress(text);
        (void)VMUitily::defaultUitily().getFaceNum(text);
        break;
    default: {
        const std::span<const uint8_t> bytes(data + 1, size - 1);
        const std::string ours = Base64::base64Encode(bytes, size % 2 == 0);
        std::vector<unsigned char> reference(4 * ((bytes.size() + 2) / 3) + 1);
        const int length = EVP_EncodeBlock(reference.data(), bytes.data(), int(bytes.size()));
        std::string expected(reinterpret_cast<const char*>(reference.data()), size_t(length));
        while (!expected.empty() && expected.back() == '=')
            expected.pop_back();
        if (ours != expected)
            __builtin_trap();
        break;
    }
    }
    return 0;
}
