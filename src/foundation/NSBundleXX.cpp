/*
 * Answers two constant identifier texts and keeps no state between calls.
 */
#include "foundation/NSBundleXX.h"

namespace NSBundleXX {

std::string bundleIdentifier111()
{
    return "com.velmora.live";
}

std::string bundleIdentifier10011()
{
    return "com.velmora.live10011";
}

} // namespace NSBundleXX
