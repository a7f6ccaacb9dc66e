// The utility singleton, a face over one unit per idea: server text
// (ServerText.h), the small persistent settings (UserSettings.h), the
// distribution settings among the resources (DistributionSettings.h), lists
// archived under Documents (DocumentArchives.h), plain files there
// (DocumentFiles.h), the network probe and device facts (NetworkProbe.h),
// password encryption for the servers (PasswordCipher.h), chat faces and
// peerage titles (ChatTables.h). The purchase files are payment/ReceiptFiles.h.
// Each unit's header says what it promises and on which threads. Created on
// first use, never released; it holds nothing of its own.
#pragma once

#include "foundation/ChatTables.h"
#include "foundation/DistributionSettings.h"
#include "foundation/DocumentArchives.h"
#include "foundation/DocumentFiles.h"
#include "foundation/NetworkProbe.h"
#include "foundation/PasswordCipher.h"
#include "foundation/ServerText.h"
#include "foundation/UserSettings.h"

// Every method only forwards to a function of its unit, so rules and side effects belong there. As
// the object has no fields, const on a method says nothing about files, settings or caches that
// the unit may change. The exception with logic of its own is recodeGiftListAtDocuments.
class VMUitily {
public:
    static VMUitily& defaultUitily();

    // With copying deleted, callers must bind the singleton by reference; a plain auto variable
    // initialised from defaultUitily() does not compile.
    VMUitily(const VMUitily&) = delete;
    VMUitily& operator=(const VMUitily&) = delete;

    // Server text.
    bool isUseUTF8String() const { return ServerText::isUseUTF8String(); }
    std::string_view encGB() const { return ServerText::encGB(); }
    // No length is passed, so the end of the bytes can only be found from the bytes themselves.
    std::string exchangeString(const char* bytes) const { return ServerText::exchangeString(bytes); }
    std::string exchangeStringEncodingType(const char* bytes, std::string_view charset) const
    {
        return ServerText::exchangeStringEncodingType(bytes, charset);
    }
    std::string exchangeStringHasURLCodeWithHtml(const char* bytes) const
    {
        return ServerText::exchangeStringHasURLCodeWithHtml(bytes);
    }
    std::string exchangeStringHasURLCode(const char* bytes, std::string_view charset) const
    {
        return ServerText::exchangeStringHasURLCode(bytes, charset);
    }
    std::string exchangeC(std::string_view text) const { return ServerText::exchangeC(text); }
    std::string exchangeCWithInt(int32_t value) const { return ServerText::exchangeCWithInt(value); }
    // The parameter is one byte wide: an int argument is narrowed before the call, so 256 arrives
    // as 0.
    bool exchageboolToBOOL(uint8_t value) const { return ServerText::exchageboolToBOOL(value); }

    // Settings.
    void setAppIsFirstLanuch() { UserSettings::setAppIsFirstLanuch(); }
    // True once the first launch has been recorded. VMWebClientManager::didFinishLaunching takes
    // false as the sign of a first start, calls the setter and then writes the initial settings.
    bool getAppIsFirstLanuch() const { return UserSettings::getAppIsFirstLanuch(); }
    void setUserSwitchViedoIndex(int32_t value) { UserSettings::setUserSwitchViedoIndex(value); }
    // The setter takes a number but this answers yes or no, so the index itself cannot be read
    // back through this class.
    bool getUserSwitchViedoIndex() const { return UserSettings::getUserSwitchViedoIndex(); }
    void setUserSwitchAudioIndex(int32_t value) { UserSettings::setUserSwitchAudioIndex(value); }
    bool getUserSwitchAudioIndex() const { return UserSettings::getUserSwitchAudioIndex(); }
    void setUserTipUnReadSetting(bool value) { UserSettings::setUserTipUnReadSetting(value); }
    void setSaveUserLogin(bool value) { UserSettings::setSaveUserLogin(value); }
    void setAutoUserLogin(bool value) { UserSettings::setAutoUserLogin(value); }
    void setSoundTipWhenWWAN(int32_t value) { UserSettings::setSoundTipWhenWWAN(value); }
    void setMessageTipWhenWWAN(int32_t value) { UserSettings::setMessageTipWhenWWAN(value); }
    void setStopReceiveVideoWhenWWAN(int32_t value) { UserSettings::setStopReceiveVideoWhenWWAN(value); }
    bool getStopReceiveVideoWhenWWAN() const { return UserSettings::getStopReceiveVideoWhenWWAN(); }
    bool getLimitGiftZovu() const { return UserSettings::getLimitGiftZovu(); }
    void loadLocalizedString() { UserSettings::loadLocalizedString(); }

    // Distribution settings.
    nlohmann::json getVelmoraFatherChannelID() { return DistributionSettings::getVelmoraFatherChannelID(); }
    // Gives JSON and not a text because the value may be of several kinds;
    // VMWebClientManager::getChannelId takes a string or a number and treats the rest as empty.
    nlohmann::json getVelmoraSonChannelID() { return DistributionSettings::getVelmoraSonChannelID(); }
    bool getVelmoraIsCrack() const { return DistributionSettings::getVelmoraIsCrack(); }
    int32_t velmoraProductID() const { return DistributionSettings::velmoraProductID(); }
    std::string velmoraUmengShareKey() const { return DistributionSettings::velmoraUmengShareKey(); }
    std::string velmoraWXAppIdKey() const { return DistributionSettings::velmoraWXAppIdKey(); }
    std::string velmoraWXappSecretKey() const { return DistributionSettings::velmoraWXappSecretKey(); }
    std::string settingText(const char* key) const { return DistributionSettings::settingText(key); }

    // Archives under Documents.
    std::filesystem::path pathListWithName(std::string_view fileName) const
    {
        return DocumentArchives::pathListWithName(fileName);
    }
    // Returns nothing, so a caller does not learn from this overload whether the write worked; the
    // JSON overload below does report it.
    void recodeListAtDocuments(const platform::Codable* object, std::string_view fileName)
    {
        DocumentArchives::recodeListAtDocuments(object, fileName);
    }
    void recodeListAtDocuments(const std::vector<const platform::Codable*>& list, std::string_view fileName)
    {
        DocumentArchives::recodeListAtDocuments(list, fileName);
    }
    // Arguments that nlohmann::json converts from implicitly, such as a vector of strings, also
    // end up in this overload.
    bool recodeListAtDocuments(const nlohmann::json& value, std::string_view fileName)
    {
        return DocumentArchives::recodeListAtDocuments(value, fileName);
    }
    // T is deduced from the element type, so a list of any shared item type matches here without
    // being copied into a list of base pointers.
    template <typename T>
    void recodeListAtDocuments(const std::vector<std::shared_ptr<T>>& list, std::string_view fileName)
    {
        DocumentArchives::recodeListAtDocuments(list, fileName);
    }
    // No value and an empty list are different answers; check the optional before walking the
    // list.
    std::optional<std::vector<std::shared_ptr<platform::Codable>>> localListWithFileName(std::string_view fileName) const
    {
        return DocumentArchives::localListWithFileName(fileName);
    }
    // T occurs only in the result and cannot be deduced: a call must name it, as in
    // localListWithFileName<Item>(name). Without it the overload above is chosen and gives base
    // pointers.
    template <typename T>
    std::optional<std::vector<std::shared_ptr<T>>> localListWithFileName(std::string_view fileName) const
    {
        return DocumentArchives::localListWithFileName<T>(fileName);
    }
    std::shared_ptr<platform::Codable> localObjectWithFileName(std::string_view fileName) const
    {
        return DocumentArchives::localObjectWithFileName(fileName);
    }
    std::optional<nlohmann::json> localJsonWithFileName(std::string_view fileName) const
    {
        return DocumentArchives::localJsonWithFileName(fileName);
    }
    // An empty list keeps the previous file.
    template <typename T>
    void recodeGiftListAtDocuments(const std::vector<std::shared_ptr<T>>& list)
    {
        // Since an empty list is skipped silently, the saved gifts cannot be cleared through this
        // method.
        if (!list.empty())
            DocumentArchives::recodeListAtDocuments(list, "path_giftList");
    }
    std::optional<std::vector<std::shared_ptr<platform::Codable>>> localGiftList() const
    {
        // The name must stay the same as the one written in recodeGiftListAtDocuments, or the
        // saved gifts are no longer found. The elements come back as the Codable base, so callers
        // have to cast them.
        return DocumentArchives::localListWithFileName("path_giftList");
    }

    // Files under Documents and the temporary folder.
    std::optional<std::filesystem::path> PathAtDocument(std::string_view fileName) const
    {
        // Unlike pathListWithName, this can answer with no path at all, which the caller has to
        // test.
        return DocumentFiles::PathAtDocument(fileName);
    }
    // The span only borrows the bytes, so their owner must live until the call returns. The result
    // matters: VMWebClientManager::saveWordList reports a new list as kept only when this gives
    // true.
    bool saveFileAtDocmuent(std::span<const uint8_t> data, std::string_view fileName)
    {
        return DocumentFiles::saveFileAtDocmuent(data, fileName);
    }
    bool deleteFileAtDocmuent(std::string_view fileName) { return DocumentFiles::deleteFileAtDocmuent(fileName); }
    // Also run by didFinishLaunching at each start, so do not count on temporary files lasting
    // from one run to the next.
    void deleteFileAtTemporary() { DocumentFiles::deleteFileAtTemporary(); }

    // Network and device.
    int32_t examineNetWorkStatus() { return NetworkProbe::examineNetWorkStatus(); }
    // The status is optional so that "no override" can be told apart from an override with status
    // 0.
    void setNetWorkStatusOverride(std::optional<int32_t> status) { NetworkProbe::setNetWorkStatusOverride(status); }
    // Static, with the route table text and the interfaces folder passed in, so the decision can
    // be exercised on prepared input instead of the running device.
    static int32_t networkTypeFromRoutes(std::string_view routeTable, const std::filesystem::path& interfaces)
    {
        return NetworkProbe::networkTypeFromRoutes(routeTable, interfaces);
    }
    int32_t networkType() const { return NetworkProbe::networkType(); }
    bool isWWANStatu() const { return NetworkProbe::isWWANStatu(); }
    std::string deviceIPAdress() { return NetworkProbe::deviceIPAdress(); }

    // Passwords.
    std::optional<std::string> getRSApass(std::string_view password,
                                          const std::optional<std::filesystem::path>& keyFile = std::nullopt) const
    {
        // The key file is left out by default and passed on as std::nullopt. The result can be
        // missing too, so it must be tested before it is sent.
        return PasswordCipher::getRSApass(password, keyFile);
    }
    std::optional<std::string> getCurrentPassRSApass() const { return PasswordCipher::getCurrentPassRSApass(); }

    // Chat tables.
    std::string chatFaceImageNameWithStringExpress(std::string_view faceCode) const
    {
        return ChatTables::chatFaceImageNameWithStringExpress(faceCode);
    }
    int32_t getFaceNum(std::string_view faceKey) const { return ChatTables::getFaceNum(faceKey); }
    std::string peerLevelTitle(int32_t peerLevel) const { return ChatTables::peerLevelTitle(peerLevel); }
    bool isNotUserItem(int64_t userId) const { return ChatTables::isNotUserItem(userId); }
    bool isNotGuarderItem(int64_t userId) const { return ChatTables::isNotGuarderItem(userId); }
    // The parameter is unsigned: a negative argument wraps before the call, so -1 arrives as
    // 18446744073709551615.
    std::string exchangeTenToSixteen(uint64_t value) const { return ChatTables::exchangeTenToSixteen(value); }

private:
    // Private, so that defaultUitily is the one place that can create an instance.
    VMUitily() = default;
};
