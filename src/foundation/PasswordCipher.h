// Passwords enciphered for the servers with the service's public key.
// Stateless; any thread, but the logged-in user's is read on the main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class PasswordCipher {
public:
    // The password enciphered with the service's public key ("pubkeynew.cer")
    // as base64 text; nothing when encryption fails or the password does not
    // fit its 1024-byte block, so no caller sends an empty password. Another
    // public key file may stand in for the service's.
    static std::optional<std::string> getRSApass(std::string_view password,
                                                 const std::optional<std::filesystem::path>& keyFile = std::nullopt);
    // The logged-in user's password through getRSApass, percent-escaped for a URL.
    static std::optional<std::string> getCurrentPassRSApass();
};
