// The process-wide client of the task service: the user's task list (time in
// rooms, binding a phone), progress reports, daily progress and awards, and
// the two requests of binding a phone by SMS code. It keeps the task list and
// whether the phone-binding task is done, and tells one weakly held delegate.
// Requests go through the HTTP core's form requests, which answer here under
// the request's URL text. Main thread only: requests start there and every
// answer is handled there.
#pragma once

#include "foundation/VMWebClientHTTPDelegate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMTaskItem;
class VMTaskWebClientDelegate;

class VMTaskWebClientManager : public VMWebClientHTTPDelegate {
public:
    static VMTaskWebClientManager& defaultWebClient();

    std::shared_ptr<VMTaskWebClientDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<VMTaskWebClientDelegate> delegate) { m_delegate = std::move(delegate); }

    // The task service ("VMTaskHost", port 9891) and the account portal
    // ("VMAccountPortalHost") as base URLs ending in "/"; "" restores the setting.
    static std::string taskHost();
    static std::string accountPortalHost();
    static void setHosts(std::string taskHost, std::string accountPortalHost);

    void getTaskListWithUserId(int64_t userId);
    void getTaskReportWithId(int64_t userId, const std::string& taskId);
    // flag: the room kind of the time report.
    void getTaskReportWithIdRoomType(int64_t userId, const std::string& taskId, const std::string& flag);
    // The password goes as its MD5 digest.
    void getTaskAwardWithId(int64_t userId, const std::string& taskId, const std::string& taskMonery,
                            const std::string& userPass);
    void getTaskDayListWithId(int64_t userId, const std::string& taskId);
    // The code check of a phone binding, for the logged-in user.
    void userBindWithPhoneNumber(const std::string& phone, const std::string& verCode);
    // Asks the portal to send the SMS code; the answer goes straight to the delegate.
    void userBindPhone(const std::string& phone);

    void receiveData(const platform::Notification& notif) override;
    void receiveErro(const platform::Notification& notif) override;

    // The answer handlers, by the answer's text.
    void OnUserTaskData(const std::string& text);
    void OnUserTasKReport(const std::string& text);
    void OnUserTasKAward(const std::string& text);
    void OnUserTasKDayData(const std::string& text);
    void OnBindPhoneResult(const std::string& text);
    void OnBindSendPhoneResult(const std::string& text);

    // The tasks to show: all but task 1, in display order.
    std::vector<std::shared_ptr<VMTaskItem>> getZovuArrayList() const;
    // Finished tasks whose award waits first (the last one met first), then
    // the unfinished ones, then the rest, each in input order.
    static std::vector<std::shared_ptr<VMTaskItem>> sortTaskListWithArray(
        const std::vector<std::shared_ptr<VMTaskItem>>& tasks);
    std::shared_ptr<VMTaskItem> getTaskItemWithId(int32_t taskId) const;

    const std::vector<std::shared_ptr<VMTaskItem>>& taskList() const { return m_taskList; }
    const std::vector<std::shared_ptr<VMTaskItem>>& taskQueryList() const { return m_taskQueryList; }
    bool isBandPhone() const { return m_isBandPhone; }
    bool isQueryFinish() const { return m_isQueryFinish; }
    void setIsQueryFinish(bool finish) { m_isQueryFinish = finish; }

    // Test seam: the client as it is after creation (no lists, no delegate).
    void reset();

private:
    VMTaskWebClientManager() = default;
    void send(const std::string& url, std::vector<std::pair<std::string, std::string>> fields);
    static std::string taskURL(const char* name);
    // The one client; the core holds its receivers weakly.
    static const std::shared_ptr<VMTaskWebClientManager>& shared();

    std::weak_ptr<VMTaskWebClientDelegate> m_delegate;
    bool m_isBandPhone = false;
    bool m_isQueryFinish = false;
    std::vector<std::shared_ptr<VMTaskItem>> m_taskList;
    std::vector<std::shared_ptr<VMTaskItem>> m_taskQueryList;
};
