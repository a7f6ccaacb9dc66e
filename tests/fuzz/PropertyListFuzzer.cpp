// Fuzz target of the stored-file decoders: property lists in either form (the
// settings and credentials files) and keyed archives (saved lists).
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    if (auto value = platform::PropertyList::parse(bytes)) {
        // What was read must write back out without failing hard.
        (void)platform::PropertyList::serialize(*value, platform::PropertyList::Format::Binary);
        (void)platform::PropertyList::serialize(*value, platform::PropertyList::Format::Xml);
    }
    (void)platform::KeyedUnarchiver::unarchiveObjectWithData(bytes);
    return 0;
}
