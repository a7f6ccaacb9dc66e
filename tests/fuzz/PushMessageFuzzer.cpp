// Fuzz target of the push message's XML: any document read into the item the
// room's push channel hands on. Its type stays one the client knows, and its
// text is never longer than the document.
#include "model/VMBaseMPSItem.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VMBaseMPSItem item(std::string(reinterpret_cast<const char*>(data), size));
    item.parse();
    if (item.mpsType < 0 || item.mpsType > 5 || item.messageText.size() > size)
        __builtin_trap();
    return 0;
}
