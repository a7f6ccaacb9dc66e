// Password encryption for the account services: one block enciphered with the
// service's RSA public key (a PEM "PUBLIC KEY" file), raw and unpadded because
// that is the form the server deciphers, written as base64 with CRLF line
// breaks. Pure function; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

// Enciphers the first k bytes of `block` (k = the key's modulus size in bytes)
// as one big-endian number and answers the k enciphered bytes in base64 with
// "=" padding and "\r\n" after every 76 characters of full groups. Nothing on
// any failure: empty path, a block shorter than k or starting with a zero byte,
// an unreadable key, or a number the key refuses.
std::optional<std::string> EncryptWithPublicKeyFile(const std::filesystem::path& keyFile,
                                                    std::span<const uint8_t> block);
