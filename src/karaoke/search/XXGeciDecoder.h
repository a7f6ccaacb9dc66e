// The client of the outside song service that finds accompaniment songs by
// title or singer, one page per call: a signed GET, a reply of Base64 text of
// AES-256-CBC enciphered JSON, turned into song records. The song list makes
// one and keeps it; the client holds no state, so searches may overlap.
//
// searchMusicWithName is called on the main thread and its block runs there.
// The reply is deciphered and parsed on the HTTP client's own thread; the
// static decoding functions are pure and run on any thread.
//
// The service's host ("VMSongSearchHost"), its 10-character signing prefix
// ("VMSongSearchPrefix"), the 16-byte initialisation vector ("VMSongSearchIV")
// and the AES key ("VMSongSearchKey") are settings; a prefix, vector or key of
// the wrong length falls back to the built-in value. None is ever logged.
#pragma once

#include "model/XXMusicObj.h"
#include "platform/BoundCall.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class HttpClient;
}

class XXGeciDecoder {
public:
    using MusicList = std::vector<std::shared_ptr<XXMusicObj>>;
    // (at least one record found, the records of the page in reply order)
    using CallBack = platform::BoundCall<void(bool found, const MusicList& list)>;

    static constexpr int32_t kPageSize = 30;
    static constexpr const char* kDefaultKey = "3k7pq2m9xw4t8z1n6c5h0j2f7r3y9e4a";

    // Over the program's shared HTTP client, or another one (tests).
    XXGeciDecoder();
    explicit XXGeciDecoder(platform::HttpClient& client);

    // Asks for page `page` (1 for the first) of the songs matching `name`.
    // Returns at once; `callBack` runs later on the main thread, also when the
    // request failed or its body could not be read (found NO, empty list).
    void searchMusicWithName(const std::string& name, int32_t page, CallBack callBack);

    // The signed address of one page: host, path and query, then "&secret="
    // and the MD5 of the signing prefix followed by everything before it.
    static std::string searchURL(const std::string& name, int32_t page);

    // Reply body to plain text: Base64, AES-256-CBC with the key and vector
    // of the settings, UTF-8. Nothing when the body does not decipher.
    static std::optional<std::string> deCodeWithData(std::span<const uint8_t> data);
    // The records of a reply body in order; empty when it does not decipher,
    // is not JSON or has no "result" list.
    static MusicList musicListWithData(std::span<const uint8_t> data);
    // The records of a deciphered reply object.
    static MusicList musicListWithJson(const nlohmann::json& reply);
    // The value under `key` read as Base64 text of UTF-8 text; "" when it is
    // not a text.
    static std::string base64ObjectForKey(std::string_view key, const nlohmann::json& dict);

    // AES-256-CBC with PKCS#7 padding. The key's UTF-8 bytes fill a zeroed
    // 32-byte key (longer keys are cut); the vector must be 16 bytes. Nothing
    // on failure (a wrong vector size, bad padding).
    static std::optional<std::vector<uint8_t>> AES256DecryptWithKey(std::string_view key, std::span<const uint8_t> data,
                                                                    std::span<const uint8_t> iv);
    static std::optional<std::vector<uint8_t>> AES256EncryptWithKey(std::string_view key, std::span<const uint8_t> data,
                                                                    std::span<const uint8_t> iv);

    // The settings, or their built-in values.
    static std::string host();
    static std::string signingPrefix();
    static std::vector<uint8_t> initialisationVector();
    static std::string key();

private:
    platform::HttpClient& m_client;
};
