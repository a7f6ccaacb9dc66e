// The utility singleton: server text to display text and back, the small
// persistent settings, lists archived under Documents (the purchase files are
// payment/ReceiptFiles.h), the distribution
// settings among the resources, the network probe, device facts, password
// encryption for the servers, chat faces and peerage titles. Created on first
// use, never released. The text conversions and the probe run on any thread;
// settings, archives and files are called on the main thread.
#pragma once

#include "platform/KeyedArchive.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class VMUitily {
public:
    static VMUitily& defaultUitily();

    VMUitily(const VMUitily&) = delete;
    VMUitily& operator=(const VMUitily&) = delete;

    // --- Server text ------------------------------------------------------
    // True while the user default "ISUTF8" is on; read afresh on every call.
    bool isUseUTF8String() const;
    // The charset of server text before the UTF-8 switch.
    std::string_view encGB() const;
    // NUL-terminated server bytes to display text, never failing: UTF-8 as it
    // stands while the switch is on, else GB18030 with its tags removed. A null
    // pointer or undecodable bytes give "".
    std::string exchangeString(const char* bytes) const;
    // The bytes decoded in `charset` ("GB18030", "GBK", "UTF-8"...); "" for a
    // null pointer or undecodable bytes. No tag removal.
    std::string exchangeStringEncodingType(const char* bytes, std::string_view charset) const;
    // URL-escaped GB18030 bytes ("+" is a blank) to text; no tag removal.
    std::string exchangeStringHasURLCodeWithHtml(const char* bytes) const;
    std::string exchangeStringHasURLCode(const char* bytes, std::string_view charset) const;
    // Text to server bytes in the wire encoding; "" gives the empty byte string.
    std::string exchangeC(std::string_view text) const;
    // The decimal text of any 32-bit value.
    std::string exchangeCWithInt(int32_t value) const;
    bool exchageboolToBOOL(uint8_t value) const;

    // --- Settings (user defaults; each setter flushes) ----------------------
    void setAppIsFirstLanuch();
    bool getAppIsFirstLanuch() const;
    void setUserSwitchViedoIndex(int32_t value);
    bool getUserSwitchViedoIndex() const;
    void setUserSwitchAudioIndex(int32_t value);
    bool getUserSwitchAudioIndex() const;
    void setUserTipUnReadSetting(bool value);
    // Off also forgets the saved account and password and turns automatic
    // login off; on asks the logged-in user to save its login.
    void setSaveUserLogin(bool value);
    // On also turns saving the login on.
    void setAutoUserLogin(bool value);
    void setSoundTipWhenWWAN(int32_t value);
    void setMessageTipWhenWWAN(int32_t value);
    void setStopReceiveVideoWhenWWAN(int32_t value);
    bool getStopReceiveVideoWhenWWAN() const;
    bool getLimitGiftZovu() const;
    // "localizedString": the first of the system's preferred languages.
    void loadLocalizedString();

    // --- Distribution settings ("velmoraSetting" among the resources) --------
    // Copied into the user defaults on first use; null when the file lacks them.
    nlohmann::json getVelmoraFatherChannelID();
    nlohmann::json getVelmoraSonChannelID();
    bool getVelmoraIsCrack() const;

    // --- Archives under Documents -------------------------------------------
    std::filesystem::path pathListWithName(std::string_view fileName) const;
    // A null object (or a null value) writes nothing; the file is replaced
    // by the disk writer: the readers below see it at once, the disk later.
    void recodeListAtDocuments(const platform::Codable* object, std::string_view fileName);
    void recodeListAtDocuments(const std::vector<const platform::Codable*>& list, std::string_view fileName);
    // False when the value was there and could not be archived.
    bool recodeListAtDocuments(const nlohmann::json& value, std::string_view fileName);
    template <typename T>
    void recodeListAtDocuments(const std::vector<std::shared_ptr<T>>& list, std::string_view fileName)
    {
        recodeListAtDocuments(pointers(list), fileName);
    }
    // An archived list of objects; nothing when absent or unreadable.
    std::optional<std::vector<std::shared_ptr<platform::Codable>>> localListWithFileName(std::string_view fileName) const;
    template <typename T>
    std::optional<std::vector<std::shared_ptr<T>>> localListWithFileName(std::string_view fileName) const
    {
        auto list = localListWithFileName(fileName);
        if (!list)
            return std::nullopt;
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : *list)
            if (auto t = std::dynamic_pointer_cast<T>(o))
                out.push_back(std::move(t));
        return out;
    }
    // An archived object; null when absent or unreadable.
    std::shared_ptr<platform::Codable> localObjectWithFileName(std::string_view fileName) const;
    // An archived plain value. For "account_rechargeList" only the records whose
    // "money" divided by "point" is exactly 2000 are answered, and an absent
    // archive reads as an empty list.
    std::optional<nlohmann::json> localJsonWithFileName(std::string_view fileName) const;

    // An empty list keeps the previous file.
    template <typename T>
    void recodeGiftListAtDocuments(const std::vector<std::shared_ptr<T>>& list)
    {
        if (!list.empty())
            recodeListAtDocuments(list, "path_giftList");
    }
    std::optional<std::vector<std::shared_ptr<platform::Codable>>> localGiftList() const { return localListWithFileName("path_giftList"); }

    // --- Files under Documents and the temporary folder ---------------------
    // The file's full path when it exists under Documents.
    std::optional<std::filesystem::path> PathAtDocument(std::string_view fileName) const;
    // Replaces the file; true when it was written.
    bool saveFileAtDocmuent(std::span<const uint8_t> data, std::string_view fileName);
    // True when the file is gone afterwards or never existed.
    bool deleteFileAtDocmuent(std::string_view fileName);
    // The first call records the date; once a day has passed since then every
    // call clears the "RoomPic" picture folder of the temporary directory.
    void deleteFileAtTemporary();

    // --- Network, device, keys and tables ------------------------------------
    // 0 no network, 1 Wi-Fi or other, 2 cellular; run afresh on every call.
    int32_t examineNetWorkStatus();
    // Test seam: the probe answers this status until it is given nothing.
    void setNetWorkStatusOverride(std::optional<int32_t> status);
    // The probe's rule over a route table in the form of /proc/net/route and a
    // folder laid out like /sys/class/net; -1 when the table cannot be read.
    static int32_t networkTypeFromRoutes(std::string_view routeTable, const std::filesystem::path& interfaces);
    int32_t networkType() const { return m_networkType.load(); }
    // Cellular flag for the media service; follows the probe.
    bool isWWANStatu() const { return m_isWWANStatu.load(); }
    // The IPv4 address of the second interface that is up, as dotted text ("" when
    // fewer than two are up).
    std::string deviceIPAdress();

    // The password enciphered with the service's public key ("pubkeynew.cer")
    // as base64 text; nothing when encryption fails or the password does not
    // fit its 1024-byte block, so no caller sends an empty password. Another
    // public key file may stand in for the service's.
    std::optional<std::string> getRSApass(std::string_view password,
                                          const std::optional<std::filesystem::path>& keyFile = std::nullopt) const;
    // The logged-in user's password through getRSApass, percent-escaped for a URL.
    std::optional<std::string> getCurrentPassRSApass() const;

    // The picture name of a face code, or "Icon_notFound".
    std::string chatFaceImageNameWithStringExpress(std::string_view faceCode) const;
    // The number in a VIP face key ("c_a_12" gives 12).
    int32_t getFaceNum(std::string_view faceKey) const;
    std::string peerLevelTitle(int32_t peerLevel) const;
    bool isNotUserItem(int64_t userId) const;
    bool isNotGuarderItem(int64_t userId) const;
    // The number's decimal text (chat control strings carry face positions so).
    std::string exchangeTenToSixteen(uint64_t value) const;

    int32_t velmoraProductID() const { return 160; }
    // Service keys from the distribution settings; "" until a deployment sets them.
    std::string velmoraUmengShareKey() const;
    std::string velmoraWXAppIdKey() const;
    std::string velmoraWXappSecretKey() const;
    // Any text of the distribution settings ("setting" of velmoraSetting.plist), "" when unset.
    std::string settingText(const char* key) const;

private:
    bool handArchive(std::optional<std::vector<uint8_t>> bytes, std::string_view fileName) const;
    VMUitily() = default;

    template <typename T>
    static std::vector<const platform::Codable*> pointers(const std::vector<std::shared_ptr<T>>& list)
    {
        std::vector<const platform::Codable*> out;
        out.reserve(list.size());
        for (const auto& o : list)
            out.push_back(o.get());
        return out;
    }

    nlohmann::json channelID(const char* key);

    std::atomic<int32_t> m_networkType{0};
    std::atomic<int32_t> m_statusOverride{-1};
    std::atomic<bool> m_isWWANStatu{false};
};
