/*
 * Reports two figures to the statistics service: the install date and the seconds a new user has
 * spent online. setup records the date in memory and in the user defaults, sendSetuptime reports
 * it, and a reply of 1 drops the stored copy. start and stop bracket a span that is added to
 * m_validTime; sendPromotion closes the open span and sends the total with an MD5 signature.
 * m_sentTime holds the amount in flight until the reply or error handler clears it, and an
 * accepted report is subtracted from the total. m_lock guards the dates and both counters.
 */
#include "web_api/VMPromotionManager.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMFormRequest.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Log.h"
#include "platform/Percent.h"
#include "platform/TextEncoding.h"
#include "platform/UserDefaults.h"
#include "web_api/ServerURL.h"

#include <cstdio>
#include <ctime>

namespace {

constexpr const char* kSetupDateKey = "PROMOTION_SETUPDATE";

std::string statisticsURL(const char* path) { return ServerURL::statisticsBase() + path; }

// With nobody logged in this is false, so start and stop then do nothing.
bool loggedInUserIsNew()
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    return user && user->isNew;
}

std::string channel(nlohmann::json id) { return VMNSNULLCategory::stringValue(id); }

} // namespace

VMPromotionManager& VMPromotionManager::defaultManager()
{
    // Shared, so the HTTP core can hold it weakly as its receiver; never released.
    static auto* manager = new std::shared_ptr<VMPromotionManager>(new VMPromotionManager);
    return **manager;
}

// Picks up a date stored by an earlier run, so an install report that was not confirmed can still
// be sent after a restart.
VMPromotionManager::VMPromotionManager()
    : m_setupDate(platform::UserDefaults::standard().dateForKey(kSetupDateKey))
{
}

std::string VMPromotionManager::signText()
{
    return ServerURL::infoSetting("VMStatisticsSignText", "velmora#stat@2016!ios");
}

std::string VMPromotionManager::versionText() const
{
    return VMWebClientManager::defaultWebClient().currentVersion + ".0";
}

void VMPromotionManager::setup()
{
    const auto now = std::chrono::system_clock::now();
    setSetupDate(now);
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(kSetupDateKey, now);
    defaults.synchronize();
}

// Calling this again before stop replaces the start date, and the span opened earlier is not
// counted.
void VMPromotionManager::start()
{
    if (!loggedInUserIsNew())
        return;
    setStartDate(std::chrono::system_clock::now());
}

// Needs the new user still to be the current one: once that user is gone, the open span is not
// added. Without an open span it changes nothing, so a repeated call does not count time twice.
void VMPromotionManager::stop()
{
    if (!loggedInUserIsNew())
        return;
    std::lock_guard lock(m_lock);
    if (!m_startDate)
        return;
    m_validTime += std::chrono::duration<double>(std::chrono::system_clock::now() - *m_startDate).count();
    m_startDate.reset();
}

// Local time as 19 characters, such as "2020-01-02 03:04:05", or an empty string when no date is
// set.
std::string VMPromotionManager::setupDateString() const
{
    auto date = setupDate();
    if (!date)
        return {};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(*date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// The reply comes back through receiveData, which recognises it by the path up to the question
// mark; change that path in both places.
void VMPromotionManager::sendSetuptime()
{
    if (!setupDate())
        return;
    auto& uitily = VMUitily::defaultUitily();
    const std::string url = statisticsURL("/interface/clientlog/e.gig?velmora||0||") + versionText()
        + "||install||" + channel(uitily.getVelmoraFatherChannelID()) + "||"
        + channel(uitily.getVelmoraSonChannelID()) + "||" + IdentifierAddition::uniqueGlobalDeviceIdentifier()
        + "||" + setupDateString() + "||" + kReportId;
    auto& core = VMWebClientManager::defaultWebClient();
    core.APIMethod(url, std::nullopt, "GET", weak_from_this());
}

// The signature is the MD5 of the unescaped field text followed by the sign text, so the order and
// spelling of the fields are part of what is signed. Escaping happens later, when the request is
// built.
std::string VMPromotionManager::promotionQuery(int64_t userId, const std::string& device, double seconds,
                                               const std::string& parent, const std::string& child,
                                               const std::string& version)
{
    char ontime[64];
    // Rounds to whole seconds without a decimal point: 90.4 is sent as "90".
    std::snprintf(ontime, sizeof ontime, "%.f", seconds);
    const std::string values = "userid=" + std::to_string(userId) + "&mac=" + device + "&ip=" + device
        + "&ontime=" + ontime + "&product=160&qid1=" + parent + "&qid2=" + child + "&version=" + version;
    return values + "&m=" + VMStringCategory::MD5(values + signText());
}

// Both ways share the checks and the URL. The synchronous one settles the counters before
// returning; the other leaves m_sentTime set until receiveData or receiveErro clears it.
void VMPromotionManager::sendPromotion(bool synchronous)
{
    // Adds the span still running to the total. stop takes m_lock itself, so it runs before the
    // lock is taken here.
    stop();
    double seconds = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_validTime <= 0) {
            m_validTime = 0;
            return;
        }
        // One report at a time: a second one would count the same time twice.
        if (m_sentTime > 0)
            return;
        seconds = m_validTime;
    }
    // Offline nothing goes out, and the time waits for the next log-out.
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return;
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    auto& uitily = VMUitily::defaultUitily();
    const std::string url = statisticsURL("/extend.php?")
        + promotionQuery(user ? user->ID : 0, IdentifierAddition::uniqueGlobalDeviceIdentifier(), seconds,
                         channel(uitily.getVelmoraFatherChannelID()), channel(uitily.getVelmoraSonChannelID()),
                         versionText());
    {
        // Marked before the request starts, so that a reply finds the amount it has to subtract.
        std::lock_guard lock(m_lock);
        m_sentTime = seconds;
    }
    if (!synchronous) {
        auto& core = VMWebClientManager::defaultWebClient();
        core.APIMethod(url, std::nullopt, "GET", weak_from_this());
        return;
    }
    const bool answered = API(url, {}, "GET");
    // Subtracting instead of zeroing keeps time added while the request ran: with 90 sent and the
    // total grown to 120, 30 remain for the next report. Without an answer the total stays whole.
    std::lock_guard lock(m_lock);
    if (answered)
        m_validTime = std::max(0.0, m_validTime - m_sentTime);
    m_sentTime = 0;
}

// Blocks the calling thread for up to kSynchronousAttempts requests and returns true at the first
// status from 200 to 299. The body of the reply is not looked at.
bool VMPromotionManager::API(const std::string& url, const std::vector<std::pair<std::string, std::string>>& parameters,
                             const std::string& method)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return false;
    // The service may keep failing: a few attempts, then the time waits.
    for (int attempt = 0; attempt < kSynchronousAttempts; ++attempt) {
        // A new request object for every attempt, carrying the escaped address to fetch and the
        // plain one beside it.
        auto request = std::make_shared<VMFormRequest>(platform::percentEscape(url, platform::kPercentKeepUrlLegal), url);
        request->requestMethod = method;
        if (!parameters.empty())
            request->postData = parameters;
        if (request->startSynchronous() && request->responseStatusCode >= 200 && request->responseStatusCode < 300)
            return true;
    }
    return false;
}

// Handles the replies to both reports, told apart by the address contained in the notification's
// name.
void VMPromotionManager::receiveData(const platform::Notification& notif)
{
    // The pointer form of any_cast gives null instead of throwing when the object is of another
    // type, hence the checks on request below.
    const auto* request = std::any_cast<std::shared_ptr<VMFormRequest>>(&notif.object);
    if (notif.name.find(statisticsURL("/interface/clientlog/e.gig?")) != std::string::npos) {
        std::string text;
        if (request)
            text = platform::encoding::toUtf8(
                std::string_view(reinterpret_cast<const char*>((*request)->responseData.data()),
                                 (*request)->responseData.size()),
                VMUitily::defaultUitily().encGB());
        // The reply text, decoded from the GB encoding, must read as 1 before the stored date is
        // removed. Otherwise the date stays in the defaults and the next run loads it again.
        if (VMNSNULLCategory::intValue(text) == 1) {
            auto& defaults = platform::UserDefaults::standard();
            defaults.removeObjectForKey(kSetupDateKey);
            defaults.synchronize();
        }
    } else if (notif.name.find(statisticsURL("/extend.php?")) != std::string::npos) {
        const bool answered = request && (*request)->responseStatusCode >= 200 && (*request)->responseStatusCode < 300;
        std::lock_guard lock(m_lock);
        if (answered)
            m_validTime = std::max(0.0, m_validTime - m_sentTime);
        // Cleared even when the status was a failure; otherwise sendPromotion would take the
        // report as still under way and send no more.
        m_sentTime = 0;
    }
    if (request)
        VMWebClientManager::defaultWebClient().removeRequest(*request);
}

void VMPromotionManager::receiveErro(const platform::Notification& notif)
{
    // A failed online-time report is sent again at the next log-out.
    if (notif.name.find(statisticsURL("/extend.php?")) != std::string::npos) {
        std::lock_guard lock(m_lock);
        // m_validTime is left alone, so the unsent seconds are part of the next total.
        m_sentTime = 0;
    }
}

std::optional<VMPromotionManager::Date> VMPromotionManager::setupDate() const
{
    std::lock_guard lock(m_lock);
    return m_setupDate;
}

void VMPromotionManager::setSetupDate(std::optional<Date> date)
{
    std::lock_guard lock(m_lock);
    m_setupDate = date;
}

std::optional<VMPromotionManager::Date> VMPromotionManager::startDate() const
{
    std::lock_guard lock(m_lock);
    return m_startDate;
}

void VMPromotionManager::setStartDate(std::optional<Date> date)
{
    std::lock_guard lock(m_lock);
    m_startDate = date;
}

double VMPromotionManager::validTime() const
{
    std::lock_guard lock(m_lock);
    return m_validTime;
}

void VMPromotionManager::setValidTime(double seconds)
{
    std::lock_guard lock(m_lock);
    m_validTime = seconds;
}
