#include "foundation/VMUitily.h"

#include "foundation/EncryptWithPublicKeyFile.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQExtension.h"
#include "platform/AppHome.h"
#include "platform/DiskWriter.h"
#include "platform/Bundle.h"
#include "platform/CredentialStore.h"
#include "platform/Files.h"
#include "platform/Percent.h"
#include "platform/PropertyList.h"
#include "platform/TextEncoding.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sstream>

namespace {

using Json = nlohmann::json;

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

// Read on every call: the channel ids are copied out once, and nothing else
// here is on a hot path.
Json distributionSetting(const char* key)
{
    const auto path = platform::Bundle::main().pathForResource("velmoraSetting", "plist");
    if (!path)
        return Json();
    const Json file = platform::PropertyList::readFile(*path).value_or(Json());
    return WQExtension::objectForKey(WQExtension::objectForKey(file, "setting"), key);
}

// The system's preferred language in the form the display script expects
// ("zh-Hans", "zh-Hant", "en"...), from the locale environment.
std::string languageFromEnvironment()
{
    std::string locale;
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    locale = locale.substr(0, locale.find(':'));
    locale = locale.substr(0, locale.find('.'));
    locale = locale.substr(0, locale.find('@'));
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return "en";
    if (locale.rfind("zh", 0) == 0) {
        for (const char* traditional : {"TW", "HK", "MO", "Hant"})
            if (locale.find(traditional) != std::string::npos)
                return "zh-Hant";
        return "zh-Hans";
    }
    std::replace(locale.begin(), locale.end(), '_', '-');
    return locale;
}

std::vector<std::string> splitWhitespace(std::string_view line)
{
    std::vector<std::string> fields;
    std::istringstream in{std::string(line)};
    std::string field;
    while (in >> field)
        fields.push_back(field);
    return fields;
}

// The interface tables behind deviceIPAdress.
struct InterfaceSlot {
    std::string name;
    std::string address;
    in_addr raw{};
};
constexpr size_t kInterfaceSlots = 32;
std::mutex gInterfaceLock;
std::array<InterfaceSlot, kInterfaceSlots> gInterfaces;

void CollectInterfaceAddresses()
{
    gInterfaces.fill(InterfaceSlot{});
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        std::perror("socket failed");
        return;
    }
    std::array<ifreq, 4000 / sizeof(ifreq)> requests{};
    ifconf config{};
    config.ifc_len = static_cast<int>(sizeof(requests));
    config.ifc_req = requests.data();
    if (::ioctl(fd, SIOCGIFCONF, &config) < 0) {
        std::perror("ioctl error");
        ::close(fd);
        return;
    }
    const size_t entries = static_cast<size_t>(config.ifc_len) / sizeof(ifreq);
    size_t used = 0;
    std::string previousName;
    for (size_t i = 0; i < entries && used < kInterfaceSlots; ++i) {
        ifreq& entry = requests[i];
        if (entry.ifr_addr.sa_family != AF_INET)
            continue;
        std::string name(entry.ifr_name, strnlen(entry.ifr_name, IFNAMSIZ));
        name = name.substr(0, name.find(':'));
        if (name == previousName)
            continue;
        previousName = name;
        ifreq flags{};
        std::memcpy(flags.ifr_name, entry.ifr_name, IFNAMSIZ);
        if (::ioctl(fd, SIOCGIFFLAGS, &flags) < 0 || !(flags.ifr_flags & IFF_UP))
            continue;
        InterfaceSlot& slot = gInterfaces[used++];
        slot.name = name;
        slot.raw = reinterpret_cast<const sockaddr_in*>(&entry.ifr_addr)->sin_addr;
        char dotted[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &slot.raw, dotted, sizeof(dotted));
        slot.address = dotted;
    }
    ::close(fd);
}

} // namespace

VMUitily& VMUitily::defaultUitily()
{
    static VMUitily uitily;
    return uitily;
}

// --- Server text ------------------------------------------------------------

bool VMUitily::isUseUTF8String() const
{
    return VMNSNULLCategory::boolValue(defaults().objectForKey("ISUTF8"));
}

std::string_view VMUitily::encGB() const { return "GB18030"; }

std::string VMUitily::exchangeString(const char* bytes) const
{
    if (!bytes)
        return {};
    if (isUseUTF8String()) {
        const std::string_view text(bytes);
        return platform::utf16::isValidUtf8(text) ? std::string(text) : std::string();
    }
    return VMStringCategory::flattenHTML(exchangeStringEncodingType(bytes, encGB()));
}

std::string VMUitily::exchangeStringEncodingType(const char* bytes, std::string_view charset) const
{
    if (!bytes)
        return {};
    return platform::encoding::toUtf8(bytes, charset);
}

std::string VMUitily::exchangeStringHasURLCodeWithHtml(const char* bytes) const
{
    return exchangeStringHasURLCode(bytes, encGB());
}

std::string VMUitily::exchangeStringHasURLCode(const char* bytes, std::string_view charset) const
{
    if (!bytes)
        return {};
    const auto unescaped = platform::percentUnescapeBytes(bytes, true);
    if (!unescaped)
        return {};
    return platform::encoding::toUtf8(*unescaped, charset);
}

std::string VMUitily::exchangeC(std::string_view text) const
{
    if (isUseUTF8String())
        return std::string(text);
    return platform::encoding::fromUtf8(text, encGB());
}

std::string VMUitily::exchangeCWithInt(int32_t value) const
{
    // Large enough for "-2147483648" and its NUL.
    char buffer[12];
    std::snprintf(buffer, sizeof(buffer), "%d", value);
    return buffer;
}

bool VMUitily::exchageboolToBOOL(uint8_t value) const { return value != 0; }

// --- Settings ---------------------------------------------------------------

void VMUitily::setAppIsFirstLanuch()
{
    defaults().set("isFirstLAUNCH", true);
    defaults().synchronize();
}

bool VMUitily::getAppIsFirstLanuch() const { return defaults().boolForKey("isFirstLAUNCH"); }

void VMUitily::setUserSwitchViedoIndex(int32_t value)
{
    defaults().set("switchVedio", static_cast<int64_t>(value));
    defaults().synchronize();
}

bool VMUitily::getUserSwitchViedoIndex() const { return defaults().boolForKey("switchVedio"); }

void VMUitily::setUserSwitchAudioIndex(int32_t value)
{
    defaults().set("switchAudio", static_cast<int64_t>(value));
    defaults().synchronize();
}

bool VMUitily::getUserSwitchAudioIndex() const { return defaults().boolForKey("switchAudio"); }

void VMUitily::setUserTipUnReadSetting(bool value)
{
    defaults().set("tipUnread", value);
    defaults().synchronize();
}

void VMUitily::setSaveUserLogin(bool value)
{
    defaults().set("saveUserInfo", value);
    if (value) {
        if (auto user = VMWebClientManager::defaultWebClient().currentUserLink())
            user->saveCurrentUserLogIn();
    } else {
        defaults().removeObjectForKey("UDID");
        // The saved password lives in the credential store; a copy left in the
        // settings by an older build goes too.
        defaults().removeObjectForKey("Password");
        platform::CredentialStore::standard().remove("Password");
        // So do the passwords of the saved-accounts list and the Weibo login.
        platform::CredentialStore::standard().remove("more_accountList");
        platform::CredentialStore::standard().remove("weiboPassword");
        setAutoUserLogin(false);
    }
    defaults().synchronize();
}

void VMUitily::setAutoUserLogin(bool value)
{
    if (value)
        setSaveUserLogin(true);
    defaults().set("autoLogin", value);
    defaults().synchronize();
}

void VMUitily::setSoundTipWhenWWAN(int32_t value)
{
    defaults().set("soundTipWhenWWAN", static_cast<int64_t>(value));
    defaults().synchronize();
}

void VMUitily::setMessageTipWhenWWAN(int32_t value)
{
    defaults().set("messageTipWhenWWAN", static_cast<int64_t>(value));
    defaults().synchronize();
}

void VMUitily::setStopReceiveVideoWhenWWAN(int32_t value)
{
    defaults().set("stopReceiveVideoWhenWWAN", static_cast<int64_t>(value));
    defaults().synchronize();
}

bool VMUitily::getStopReceiveVideoWhenWWAN() const { return defaults().boolForKey("stopReceiveVideoWhenWWAN"); }

bool VMUitily::getLimitGiftZovu() const { return defaults().boolForKey("limitGiftZovu"); }

void VMUitily::loadLocalizedString()
{
    const Json languages = defaults().arrayForKey("AppleLanguages");
    std::string first;
    if (languages.is_array() && !languages.empty() && languages[0].is_string())
        first = languages[0].get<std::string>();
    else
        first = languageFromEnvironment();
    defaults().set("localizedString", first);
    defaults().synchronize();
}

// --- Distribution settings --------------------------------------------------

nlohmann::json VMUitily::channelID(const char* key)
{
    Json stored = defaults().objectForKey(key);
    if (!stored.is_null())
        return stored;
    Json value = distributionSetting(key);
    if (!value.is_null()) {
        defaults().set(key, value);
        defaults().synchronize();
    }
    return value;
}

nlohmann::json VMUitily::getVelmoraFatherChannelID() { return channelID("fatherChannelID"); }
nlohmann::json VMUitily::getVelmoraSonChannelID() { return channelID("sonChannelID"); }

bool VMUitily::getVelmoraIsCrack() const { return VMNSNULLCategory::boolValue(distributionSetting("isCrack")); }

std::string VMUitily::settingText(const char* key) const
{
    return VMNSNULLCategory::stringValue(distributionSetting(key));
}

std::string VMUitily::velmoraUmengShareKey() const { return settingText("umengShareKey"); }
std::string VMUitily::velmoraWXAppIdKey() const { return settingText("wxAppIdKey"); }
std::string VMUitily::velmoraWXappSecretKey() const { return settingText("wxAppSecretKey"); }

// --- Archives ---------------------------------------------------------------

std::filesystem::path VMUitily::pathListWithName(std::string_view fileName) const
{
    return platform::AppHome::documents() / std::string(fileName);
}

// The archives are handed to the disk writer: a sync of the disk on the
// caller's (mostly the main) thread could hold it for half a second, and the
// readers below see the new archive at once.
void VMUitily::recodeListAtDocuments(const platform::Codable* object, std::string_view fileName)
{
    if (object)
        handArchive(platform::KeyedArchiver::archivedData(*object), fileName);
}

void VMUitily::recodeListAtDocuments(const std::vector<const platform::Codable*>& list, std::string_view fileName)
{
    handArchive(platform::KeyedArchiver::archivedData(list), fileName);
}

bool VMUitily::recodeListAtDocuments(const nlohmann::json& value, std::string_view fileName)
{
    return value.is_null() || handArchive(platform::KeyedArchiver::archivedData(value), fileName);
}

bool VMUitily::handArchive(std::optional<std::vector<uint8_t>> bytes, std::string_view fileName) const
{
    // A root the archiver refuses was logged by it; the old file stays.
    if (!bytes)
        return false;
    platform::DiskWriter::shared().write(pathListWithName(fileName), std::move(*bytes));
    return true;
}

std::optional<std::vector<std::shared_ptr<platform::Codable>>> VMUitily::localListWithFileName(std::string_view fileName) const
{
    return platform::KeyedUnarchiver::unarchiveArrayWithFile(pathListWithName(fileName));
}

std::shared_ptr<platform::Codable> VMUitily::localObjectWithFileName(std::string_view fileName) const
{
    return platform::KeyedUnarchiver::unarchiveObjectWithFile(pathListWithName(fileName));
}

std::optional<nlohmann::json> VMUitily::localJsonWithFileName(std::string_view fileName) const
{
    auto value = platform::KeyedUnarchiver::unarchiveJsonWithFile(pathListWithName(fileName));
    if (fileName != "account_rechargeList")
        return value;
    // Only records at the going rate of 2000 points per unit count as recharges.
    Json records = Json::array();
    if (value && value->is_array()) {
        for (const auto& record : *value) {
            const int64_t money = VMNSNULLCategory::intValue(WQExtension::objectForKey(record, "money"));
            const int64_t point = VMNSNULLCategory::intValue(WQExtension::objectForKey(record, "point"));
            if (point != 0 && money / point == 2000)
                records.push_back(record);
        }
    }
    return records;
}

// --- Files ------------------------------------------------------------------

std::optional<std::filesystem::path> VMUitily::PathAtDocument(std::string_view fileName) const
{
    auto path = platform::AppHome::documents() / std::string(fileName);
    if (!platform::files::exists(path))
        return std::nullopt;
    return path;
}

bool VMUitily::saveFileAtDocmuent(std::span<const uint8_t> data, std::string_view fileName)
{
    // One atomic replace: the old file stays whole until the new one is written.
    return platform::files::writeAtomic(platform::AppHome::documents() / std::string(fileName), data);
}

bool VMUitily::deleteFileAtDocmuent(std::string_view fileName)
{
    return platform::files::remove(platform::AppHome::documents() / std::string(fileName));
}

void VMUitily::deleteFileAtTemporary()
{
    const auto now = std::chrono::system_clock::now();
    const auto first = defaults().dateForKey("periousDeleteTemporary");
    if (!first) {
        // Flushed at once: our settings are not saved behind the caller's back.
        defaults().set("periousDeleteTemporary", now);
        defaults().synchronize();
        return;
    }
    if (now - *first > std::chrono::seconds(86400)) {
        std::error_code ignored;
        std::filesystem::remove_all(platform::AppHome::tmp() / "RoomPic", ignored);
    }
}

// --- Network and device -----------------------------------------------------

int32_t VMUitily::networkTypeFromRoutes(std::string_view routeTable, const std::filesystem::path& interfaces)
{
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    if (!std::getline(lines, line))
        return -1;
    std::vector<std::string> header = splitWhitespace(line);
    const auto column = [&](std::string_view name) -> int {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name)
                return static_cast<int>(i);
        return -1;
    };
    const int iface = column("Iface"), destination = column("Destination"), flags = column("Flags"),
              metric = column("Metric"), mask = column("Mask");
    if (iface < 0 || destination < 0 || flags < 0)
        return -1;

    std::string best;
    long bestMetric = std::numeric_limits<long>::max();
    while (std::getline(lines, line)) {
        const auto fields = splitWhitespace(line);
        if (static_cast<int>(fields.size()) <= std::max({iface, destination, flags, metric, mask}))
            continue;
        const unsigned long routeFlags = std::strtoul(fields[flags].c_str(), nullptr, 16);
        const bool isDefault = std::strtoul(fields[destination].c_str(), nullptr, 16) == 0
            && (mask < 0 || std::strtoul(fields[mask].c_str(), nullptr, 16) == 0);
        if (!isDefault || !(routeFlags & 0x1))
            continue;
        const long routeMetric = metric < 0 ? 0 : std::strtol(fields[metric].c_str(), nullptr, 10);
        if (routeMetric < bestMetric) {
            bestMetric = routeMetric;
            best = fields[iface];
        }
    }
    if (best.empty())
        return 0;

    const auto folder = interfaces / best;
    if (auto state = platform::files::readText(folder / "operstate"); state && state->rfind("down", 0) == 0)
        return 0;
    std::error_code ec;
    if (std::filesystem::exists(folder / "wireless", ec) || std::filesystem::exists(folder / "phy80211", ec))
        return 1;
    if (auto uevent = platform::files::readText(folder / "uevent"); uevent && uevent->find("DEVTYPE=wwan") != std::string::npos)
        return 2;
    for (const char* prefix : {"wwan", "rmnet", "ccmni"})
        if (best.rfind(prefix, 0) == 0)
            return 2;
    return 1;
}

void VMUitily::setNetWorkStatusOverride(std::optional<int32_t> status)
{
    m_statusOverride.store(status.value_or(-1));
}

int32_t VMUitily::examineNetWorkStatus()
{
    if (const int32_t forced = m_statusOverride.load(); forced >= 0) {
        // A forced status is the whole probe's answer: the cellular flag follows it.
        m_isWWANStatu.store(forced == 2);
        return forced;
    }
    const auto table = platform::files::readText("/proc/net/route");
    if (!table)
        return 0;
    const int32_t type = networkTypeFromRoutes(*table, "/sys/class/net");
    if (type < 0)
        return 0;
    m_networkType.store(type);
    m_isWWANStatu.store(type == 2);
    return type;
}

std::string VMUitily::deviceIPAdress()
{
    std::lock_guard lock(gInterfaceLock);
    CollectInterfaceAddresses();
    return gInterfaces[1].address;
}

// --- Passwords --------------------------------------------------------------

std::optional<std::string> VMUitily::getRSApass(std::string_view password,
                                                const std::optional<std::filesystem::path>& keyFile) const
{
    constexpr size_t kBlockSize = 1024;
    if (password.size() >= kBlockSize)
        return std::nullopt;
    std::vector<uint8_t> block(kBlockSize, 0);
    std::memcpy(block.data(), password.data(), password.size());
    const auto key = keyFile ? keyFile : platform::Bundle::main().pathForResource("pubkeynew", "cer");
    if (!key)
        return std::nullopt;
    return EncryptWithPublicKeyFile(*key, block);
}

std::optional<std::string> VMUitily::getCurrentPassRSApass() const
{
    const auto user = VMWebClientManager::defaultWebClient().currentUserLink();
    if (!user)
        return std::nullopt;
    const auto enciphered = getRSApass(user->password());
    if (!enciphered)
        return std::nullopt;
    return platform::percentEscape(*enciphered, platform::kPercentKeepUrlLegal);
}

// --- Tables -----------------------------------------------------------------

std::string VMUitily::chatFaceImageNameWithStringExpress(std::string_view faceCode) const
{
    auto& bundle = platform::Bundle::main();
    if (const auto path = bundle.pathForResource("VMChatFaceList", "plist")) {
        const Json faces = platform::PropertyList::readFile(*path).value_or(Json());
        if (faces.is_object())
            for (const auto& [picture, code] : faces.items())
                if (code.is_string() && code.get_ref<const std::string&>() == faceCode)
                    return picture;
    }
    if (const auto path = bundle.pathForResource("VMVipChatFace", "plist")) {
        const Json lists = platform::PropertyList::readFile(*path).value_or(Json());
        if (lists.is_array()) {
            for (const auto& faces : lists) {
                if (!faces.is_object())
                    continue;
                std::vector<std::string> keys;
                for (const auto& [key, code] : faces.items())
                    keys.push_back(key);
                std::stable_sort(keys.begin(), keys.end(), [this](const std::string& a, const std::string& b) {
                    return getFaceNum(a) < getFaceNum(b);
                });
                for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
                    const Json& code = faces[*it];
                    if (code.is_string() && code.get_ref<const std::string&>() == faceCode)
                        return *it;
                }
            }
        }
    }
    return "Icon_notFound";
}

int32_t VMUitily::getFaceNum(std::string_view faceKey) const
{
    std::string number(faceKey);
    for (const char* part : {"c_a_", "c_b_", "c_c_", "c_d_", "c_e_", "/"})
        number = VMStringCategory::replaceAllString(number, part, "");
    return VMNSNULLCategory::intValue(Json(number));
}

std::string VMUitily::peerLevelTitle(int32_t peerLevel) const
{
    static constexpr const char* kDefaults[] = {"紫金皇冠", "黄金皇冠", "宝石皇冠", "钻石皇冠", "王者皇冠"};
    if (peerLevel < 1 || peerLevel > 5)
        return {};
    const std::string key = "PEER_LEVEL_TITLE" + std::to_string(peerLevel);
    return platform::Bundle::main().localizedString(key, kDefaults[peerLevel - 1]);
}

bool VMUitily::isNotUserItem(int64_t userId) const
{
    return userId == 0 || (userId >= 8001 && userId <= 8003);
}

bool VMUitily::isNotGuarderItem(int64_t userId) const
{
    return isNotUserItem(userId) || (userId >= 9001 && userId <= 9003);
}

std::string VMUitily::exchangeTenToSixteen(uint64_t value) const { return std::to_string(value); }
