/*
 * Derives a device identifier and reads a version number from the operating system. The identifier
 * comes from a keyed hash of the machine id, or from a random value stored in a file when that id
 * yields nothing. macaddress computes it once per process and shares the result, while the version
 * is read anew on each call.
 */
#include "foundation/IdentifierAddition.h"

#include "platform/AppHome.h"
#include "platform/Files.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace IdentifierAddition {
namespace {

// Needs at least 16 readable bytes. The text is 32 hex digits and 4 dashes, with one more place
// for the NUL.
std::string formatAsUuid(const unsigned char* bytes)
{
    char text[37];
    std::snprintf(text, sizeof(text),
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
                  bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

std::optional<std::string> machineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        if (auto text = platform::files::readText(path)) {
            while (!text->empty() && (text->back() == '\n' || text->back() == ' '))
                text->pop_back();
            // A file holding just line ends or spaces counts as empty, and the next path is tried.
            if (!text->empty())
                return text;
        }
    }
    return std::nullopt;
}

std::string makeIdentifier()
{
    // The machine id keyed to this app, so the raw system id never leaves the device.
    if (const auto id = machineId()) {
        // Part of the hash input: changing this text changes the identifier of each device that
        // has a machine id.
        static constexpr char kApp[] = "velmora-device-identifier";
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (HMAC(EVP_sha256(), id->data(), static_cast<int>(id->size()),
                 reinterpret_cast<const unsigned char*>(kApp), sizeof(kApp) - 1, digest, &length) && length >= 16)
            return formatAsUuid(digest);
    }
    // No machine id: a random identifier kept in the app home.
    const auto file = platform::AppHome::library() / "DeviceIdentifier";
    // A stored text of another length, such as a cut-off one, is passed over and replaced by a new
    // identifier.
    if (auto stored = platform::files::readText(file); stored && stored->size() == 36)
        return *stored;
    unsigned char random[16];
    RAND_bytes(random, sizeof(random));
    std::string made = formatAsUuid(random);
    platform::files::writeAtomic(file, made);
    return made;
}

} // namespace

std::string macaddress()
{
    static std::once_flag once;
    static std::string identifier;
    // Threads arriving during the first computation wait for it, so all of them get the same text.
    std::call_once(once, [] { identifier = makeIdentifier(); });
    return identifier;
}

std::string uniqueGlobalDeviceIdentifier() { return macaddress(); }

float getSystemVersion()
{
    utsname name{};
    if (::uname(&name) != 0)
        return 0.0f;
    return systemVersionFromText(name.release);
}

float systemVersionFromText(std::string_view version)
{
    // The first number with at most one decimal point ("8.1.2" reads 8.1).
    size_t end = 0;
    while (end < version.size() && version[end] >= '0' && version[end] <= '9')
        ++end;
    if (end == 0)
        return 0.0f;
    if (end < version.size() && version[end] == '.') {
        size_t fraction = end + 1;
        while (fraction < version.size() && version[fraction] >= '0' && version[fraction] <= '9')
            ++fraction;
        // The point is taken only with a digit after it: "10." stays "10", while "6.1.0" stops at
        // "6.1".
        if (fraction > end + 1)
            end = fraction;
    }
    // The view need not end in a NUL, which strtof requires, hence the copy.
    return std::strtof(std::string(version.substr(0, end)).c_str(), nullptr);
}

} // namespace IdentifierAddition
