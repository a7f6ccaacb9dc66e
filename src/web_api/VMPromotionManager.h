// The report manager: the install date of this installation and the room
// time of a newly registered account, sent to the statistics host through the
// older HTTP core. One instance for the process. start runs on the room
// kernel thread, stop on the thread that leaves a room, sendPromotion on the
// account service's thread; the rest and the receivers on the main thread.
// The counters are under one lock, since those threads differ.
#pragma once

#include "foundation/VMWebClientHTTPDelegate.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VMPromotionManager : public VMWebClientHTTPDelegate,
                           public std::enable_shared_from_this<VMPromotionManager> {
public:
    using Date = std::chrono::system_clock::time_point;

    static VMPromotionManager& defaultManager();

    // The first run of the installation: its date is kept ("PROMOTION_SETUPDATE")
    // until the statistics host has confirmed it.
    void setup();
    // A room stay of a new account opens and closes.
    void start();
    void stop();
    // setupDate as "yyyy-MM-dd HH:mm:ss" in local time; "" without one.
    std::string setupDateString() const;
    // The install-date report, when a date is pending.
    void sendSetuptime();
    // The room time not yet reported; it is cleared only once the statistics
    // host has answered the report. Synchronous: on the calling thread, with
    // a bounded number of attempts.
    void sendPromotion(bool synchronous);
    // The synchronous form request of sendPromotion; true when answered.
    bool API(const std::string& url, const std::vector<std::pair<std::string, std::string>>& parameters,
             const std::string& method);

    void receiveData(const platform::Notification& notif) override;
    void receiveErro(const platform::Notification& notif) override;

    std::optional<Date> setupDate() const;
    void setSetupDate(std::optional<Date> date);
    std::optional<Date> startDate() const;
    void setStartDate(std::optional<Date> date);
    double validTime() const;
    void setValidTime(double seconds);

    // The text the online-time query is signed with (setting
    // "VMStatisticsSignText"); the host is ServerURL's statisticsHost.
    static std::string signText();
    // The signed query of an online-time report, "m" included.
    static std::string promotionQuery(int64_t userId, const std::string& device, double seconds,
                                      const std::string& parent, const std::string& child,
                                      const std::string& version);

    static constexpr int kSynchronousAttempts = 3;
    static constexpr const char* kReportId = "4096583270164923057";

private:
    VMPromotionManager();
    std::string versionText() const;

    mutable std::mutex m_lock;
    std::optional<Date> m_setupDate;
    std::optional<Date> m_startDate;
    double m_validTime = 0;
    // Reported and waiting for the host's answer: taken off validTime then.
    double m_sentTime = 0;
};
