/*
 * Builds a signed search address, sends it and turns the enciphered reply into song records. The
 * reply handler passes the body through Base64 decoding, decryption, JSON parsing and record
 * building, each step handing its result to the next, and a step that cannot go on ends in an
 * empty list. Success and failure both leave through one delivery closure, which posts the
 * caller's block to the main loop. Settings are read anew for each address and each decryption, so
 * nothing is cached between searches.
 */
#include "karaoke/search/XXGeciDecoder.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQDigest.h"
#include "foundation/WQExtension.h"
#include "platform/HttpClient.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"

#include <openssl/evp.h>

#include <cstdio>

namespace {

constexpr const char* kDefaultHost = "song.velmora.com";
constexpr const char* kDefaultPrefix = "VmSongSign";
constexpr const char* kDefaultIv = "VelmoraSongIv-16";

// The setting when it has the expected length, else the built-in value; a
// malformed one is reported by name only.
std::string settingOfLength(const char* key, size_t length, const char* fallback)
{
    std::string value = VMWebClientManager::setting(key, "");
    // An unset value falls back silently; only a non-empty one of the wrong length is worth a
    // warning.
    if (value.empty())
        return fallback;
    if (value.size() != length) {
        VLOG_WARN("setting %s has the wrong length; the built-in value is used", key);
        return fallback;
    }
    return value;
}

std::optional<std::vector<uint8_t>> aes256(std::string_view key, std::span<const uint8_t> data,
                                           std::span<const uint8_t> iv, bool encrypt)
{
    // The cipher takes the vector as a bare pointer and reads 16 bytes from it, so a shorter span
    // has to be turned away before the call.
    if (iv.size() != 16)
        return std::nullopt;
    // The copy stops at the end of the key or at 32 bytes, whichever comes first, so a short key
    // keeps zeros behind it. AES-256 reads just the first 32 bytes of the array.
    unsigned char keyBytes[33] = {};
    key.copy(reinterpret_cast<char*>(keyBytes), 32);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                           &EVP_CIPHER_CTX_free);
    if (!context
        || EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keyBytes, iv.data(), encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes when enciphering, so one spare block is enough: 32 bytes in give
    // 48 out.
    std::vector<uint8_t> out(data.size() + 16);
    int written = 0;
    int last = 0;
    // The final step writes behind what the update wrote. When deciphering it also checks the
    // padding, so an input that is not whole blocks, or most wrong keys, fail here rather than
    // yield a result.
    if (EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), int(data.size())) != 1
        || EVP_CipherFinal_ex(context.get(), out.data() + written, &last) != 1)
        return std::nullopt;
    // The buffer was sized for the worst case; the two counts together give the true length.
    out.resize(size_t(written) + size_t(last));
    return out;
}

} // namespace

XXGeciDecoder::XXGeciDecoder() : XXGeciDecoder(platform::HttpClient::shared()) {}

XXGeciDecoder::XXGeciDecoder(platform::HttpClient& client) : m_client(client) {}

std::string XXGeciDecoder::host()
{
    return VMWebClientManager::setting("VMSongSearchHost", kDefaultHost);
}

std::string XXGeciDecoder::signingPrefix()
{
    return settingOfLength("VMSongSearchPrefix", 10, kDefaultPrefix);
}

std::vector<uint8_t> XXGeciDecoder::initialisationVector()
{
    const std::string iv = settingOfLength("VMSongSearchIV", 16, kDefaultIv);
    return {iv.begin(), iv.end()};
}

std::string XXGeciDecoder::key()
{
    return settingOfLength("VMSongSearchKey", 32, kDefaultKey);
}

std::string XXGeciDecoder::searchURL(const std::string& name, int32_t page)
{
    // The fixed text and two numbers of at most 11 characters come to 59, well inside the buffer.
    // The name has no length limit and is therefore appended outside it.
    char query[96];
    std::snprintf(query, sizeof(query), "/V10/Song/Search?begin=%d&num=%d&keyword=", page, kPageSize);
    const std::string address =
        "http://" + host() + query + platform::percentEscape(name, platform::kPercentKeepTilde) + "&ip=::1";
    // The digest covers the address in its escaped form, exactly as it is sent. Any change to the
    // address must come before this line, or the secret no longer matches it.
    return address + "&secret=" + WQDigest::md5Digest(signingPrefix() + address);
}

void XXGeciDecoder::searchMusicWithName(const std::string& name, int32_t page, CallBack callBack)
{
    // The list moves into the posted closure, so the block sees it intact after the reply handler
    // has returned. The found flag is derived from the list and cannot disagree with it.
    auto deliver = [callBack = std::move(callBack)](MusicList list) {
        platform::MainLoop::main().post(
            platform::UserSession::bound([callBack, list = std::move(list)] { callBack(!list.empty(), list); }));
    };
    // The reply is read where it arrives; only the block goes to the main loop.
    auto onArrival = [](std::function<void()> work) { work(); };
    m_client.send(
        platform::HttpRequest::get(searchURL(name, page)),
        platform::UserSession::bound([deliver](platform::HttpResponse& response) {
            if (!response.succeeded() || response.body.empty()) {
                VLOG_INFO("song search failed: status %ld", response.status);
                deliver({});
                return;
            }
            deliver(musicListWithData(response.body));
        }),
        onArrival);
}

std::optional<std::string> XXGeciDecoder::deCodeWithData(std::span<const uint8_t> data)
{
    const std::vector<uint8_t> cipher =
        WQExtension::base64Decoded(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    // An empty cipher text fails too: with padding, even an empty plain text takes up a 16-byte
    // block.
    const auto plain = AES256DecryptWithKey(key(), cipher, initialisationVector());
    if (!plain)
        return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

XXGeciDecoder::MusicList XXGeciDecoder::musicListWithData(std::span<const uint8_t> data)
{
    const auto text = deCodeWithData(data);
    if (!text) {
        VLOG_INFO("song search reply does not decipher");
        return {};
    }
    VLOG_DEBUG("buffer=%s", text->c_str());
    const auto reply = platform::parseJson(*text);
    if (!reply) {
        VLOG_INFO("song search reply is not JSON");
        return {};
    }
    return musicListWithJson(*reply);
}

XXGeciDecoder::MusicList XXGeciDecoder::musicListWithJson(const nlohmann::json& reply)
{
    MusicList list;
    const nlohmann::json& result = WQExtension::objectForKey(reply, "result");
    if (!result.is_array())
        return list;
    for (const nlohmann::json& entry : result) {
        // An entry that is not an object is skipped without ending the page: an object, a null and
        // an object give two records. Within an object, a field that is not text becomes empty and
        // the record is still added.
        if (!entry.is_object())
            continue;
        auto song = std::make_shared<XXMusicObj>();
        song->songid = VMNSNULLCategory::longLongValue(WQExtension::objectForKey(entry, "songid"));
        song->name = base64ObjectForKey("name", entry);
        song->artist = base64ObjectForKey("artist", entry);
        song->setSongurl(base64ObjectForKey("songurl", entry));
        song->setMusicurl(base64ObjectForKey("musicurl", entry));
        song->setDat(base64ObjectForKey("dat", entry));
        list.push_back(std::move(song));
    }
    return list;
}

std::string XXGeciDecoder::base64ObjectForKey(std::string_view key, const nlohmann::json& dict)
{
    const nlohmann::json& value = WQExtension::objectForKey(dict, key);
    // The type check has to come first, because get_ref throws when the value is not a string.
    if (!value.is_string())
        return {};
    const std::vector<uint8_t> bytes = WQExtension::base64Decoded(value.get_ref<const std::string&>());
    return {bytes.begin(), bytes.end()};
}

std::optional<std::vector<uint8_t>> XXGeciDecoder::AES256DecryptWithKey(std::string_view key,
                                                                        std::span<const uint8_t> data,
                                                                        std::span<const uint8_t> iv)
{
    return aes256(key, data, iv, false);
}

std::optional<std::vector<uint8_t>> XXGeciDecoder::AES256EncryptWithKey(std::string_view key,
                                                                        std::span<const uint8_t> data,
                                                                        std::span<const uint8_t> iv)
{
    return aes256(key, data, iv, true);
}
