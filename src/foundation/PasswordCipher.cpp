/*
 * Lays a password out in a fixed zero-filled block and enciphers it with a public key file, either
 * the one given or the bundled one. The logged-in user's password takes the same path and is then
 * percent-escaped; a failure at any step gives nothing.
 */
#include "foundation/PasswordCipher.h"

#include "foundation/EncryptWithPublicKeyFile.h"
#include "foundation/VMWebClientManager.h"
#include "platform/Bundle.h"
#include "platform/Percent.h"

#include <cstdint>
#include <cstring>
#include <vector>

std::optional<std::string> PasswordCipher::getRSApass(std::string_view password,
                                                const std::optional<std::filesystem::path>& keyFile)
{
    constexpr size_t kBlockSize = 1024;
    // The longest password that fits is 1023 bytes, which leaves one zero byte at the end of the
    // block.
    if (password.size() >= kBlockSize)
        return std::nullopt;
    std::vector<uint8_t> block(kBlockSize, 0);
    std::memcpy(block.data(), password.data(), password.size());
    const auto key = keyFile ? keyFile : platform::Bundle::main().pathForResource("pubkeynew", "cer");
    if (!key)
        return std::nullopt;
    return EncryptWithPublicKeyFile(*key, block);
}

std::optional<std::string> PasswordCipher::getCurrentPassRSApass()
{
    const auto user = VMWebClientManager::defaultWebClient().currentUserLink();
    if (!user)
        return std::nullopt;
    const auto enciphered = getRSApass(user->password());
    if (!enciphered)
        return std::nullopt;
    return platform::percentEscape(*enciphered, platform::kPercentKeepUrlLegal);
}
