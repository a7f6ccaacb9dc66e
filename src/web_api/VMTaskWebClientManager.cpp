/*
 * Sends the task service's form requests and the account portal's phone-binding requests, then
 * turns their answers into kept lists and delegate calls. A request built here goes to the HTTP
 * core with this client as receiver; the core's notification comes back to receiveData, which
 * picks the handler by looking for the request's URL in the notification's name. The handlers for
 * task answers first check that the answer belongs to the logged-in user, then update the kept
 * tasks and tell the delegate if there is one. Reports and awards change tasks of the last
 * received list, so that list has to be loaded first.
 */
#include "web_api/VMTaskWebClientManager.h"

#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"
#include "web_api/VMTaskWebClientDelegate.h"

#include "foundation/VMFormRequest.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQDigest.h"
#include "model/ModelContext.h"
#include "model/VMTaskItem.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/Percent.h"

#include <mutex>
#include <optional>

using ReplyReading::member;
using VMNSNULLCategory::intValue;
using VMNSNULLCategory::longLongValue;
using VMNSNULLCategory::stringValue;

namespace {

// Guards both overrides below. An empty optional means that the host comes from the Info setting,
// read again at each call.
std::mutex gHostLock;
std::optional<std::string> gTaskHost, gPortalHost;

constexpr const char* kErrorJsonText = "解析数据错误";

// The answer's "uid" is the logged-in user's: not JSON counts as someone else's.
bool forLoggedInUser(const nlohmann::json& answer)
{
    // The id is tested before it is dereferenced: with nobody logged in, every answer is refused.
    // A missing "uid" is refused by its absence, so it is never compared as a number.
    const auto id = model::loggedInUserId();
    return answer.is_object() && answer.contains("uid") && id && longLongValue(member(answer, "uid")) == *id;
}

std::string userText(int64_t userId)
{
    return std::to_string(userId);
}

} // namespace

const std::shared_ptr<VMTaskWebClientManager>& VMTaskWebClientManager::shared()
{
    // Created on first use and never deleted, so no destructor runs at process exit while a late
    // answer could still arrive. The constructor is private, which rules out make_shared.
    static auto* client = new std::shared_ptr<VMTaskWebClientManager>(new VMTaskWebClientManager);
    return *client;
}

VMTaskWebClientManager& VMTaskWebClientManager::defaultWebClient()
{
    return *shared();
}

std::string VMTaskWebClientManager::taskHost()
{
    // The text is returned as a copy made under the lock, so a later setHosts cannot change it in
    // the caller's hands.
    std::lock_guard lock(gHostLock);
    return gTaskHost ? *gTaskHost
                     : VMWebClientManager::secureHost(ServerURL::infoSetting("VMTaskHost", "https://task.velmora.com:9891/"));
}

std::string VMTaskWebClientManager::accountPortalHost()
{
    std::lock_guard lock(gHostLock);
    return gPortalHost ? *gPortalHost
                       : VMWebClientManager::secureHost(ServerURL::infoSetting("VMAccountPortalHost", "https://my.velmora.com/"));
}

void VMTaskWebClientManager::setHosts(std::string taskHost, std::string accountPortalHost)
{
    // Both hosts change under one lock. Each is judged by itself: an empty task host with a filled
    // portal host restores the task setting and overrides only the portal.
    std::lock_guard lock(gHostLock);
    gTaskHost = taskHost.empty() ? std::nullopt : std::optional(VMWebClientManager::secureHost(taskHost));
    gPortalHost =
        accountPortalHost.empty() ? std::nullopt : std::optional(VMWebClientManager::secureHost(accountPortalHost));
}

std::string VMTaskWebClientManager::taskURL(const char* name)
{
    // The host must end in "/": "querytask" then gives the host followed by
    // "taskservice/querytask". Requests and the matching in receiveData both use this text, so
    // they must keep building it the same way.
    return taskHost() + "taskservice/" + name;
}

void VMTaskWebClientManager::send(const std::string& url, std::vector<std::pair<std::string, std::string>> fields)
{
    auto& core = VMWebClientManager::defaultWebClient();
    // The client passes itself as the receiver; this is what brings the answer to receiveData.
    core.API(url, platform::HttpFields(std::move(fields)), shared());
}

void VMTaskWebClientManager::getTaskListWithUserId(int64_t userId)
{
    send(taskURL("querytask"), {{"uid", userText(userId)}, {"from", "160"}});
}

void VMTaskWebClientManager::getTaskReportWithId(int64_t userId, const std::string& taskId)
{
    send(taskURL("taskreport"), {{"uid", userText(userId)}, {"from", "160"}, {"taskid", taskId}});
}

void VMTaskWebClientManager::getTaskReportWithIdRoomType(int64_t userId, const std::string& taskId,
                                                         const std::string& flag)
{
    send(taskURL("taskreport"), {{"uid", userText(userId)}, {"from", "160"}, {"taskid", taskId}, {"flag", flag}});
}

void VMTaskWebClientManager::getTaskAwardWithId(int64_t userId, const std::string& taskId,
                                                const std::string& taskMonery, const std::string& userPass)
{
    send(taskURL("getaward"), {{"uid", userText(userId)},
                               {"from", "160"},
                               {"taskid", taskId},
                               {"number", taskMonery},
                               {"pwd", WQDigest::md5Digest(userPass)}});
}

void VMTaskWebClientManager::getTaskDayListWithId(int64_t userId, const std::string& taskId)
{
    send(taskURL("querydays"), {{"uid", userText(userId)}, {"from", "160"}, {"taskid", taskId}});
}

void VMTaskWebClientManager::userBindWithPhoneNumber(const std::string& phone, const std::string& verCode)
{
    // The portal's field is "user_id", not the task service's "uid". Without a login it is sent as
    // 0.
    send(accountPortalHost() + "IosCheckVcode.php",
         {{"user_id", userText(model::loggedInUserId().value_or(0))}, {"phone", phone}, {"vcode", verCode}});
}

void VMTaskWebClientManager::userBindPhone(const std::string& phone)
{
    // The portal reads a form-like text; the phone is escaped so that it stays
    // one value whatever was typed.
    const std::string body = "&phone_input=" + platform::percentEscape(phone)
                             + "&user_id=" + userText(model::loggedInUserId().value_or(0))
                             + "&sign=" + platform::percentEscape(ServerURL::infoSetting("VMBindPhoneSign", "1"));
    auto request = platform::HttpRequest::post(accountPortalHost() + "ios_send_msg.php", body,
                                               "application/x-www-form-urlencoded");
    request.timeout = std::chrono::seconds(20);
    // Sent directly and not through send(), so the answer does not pass receiveData; the lambda
    // does the work of OnBindSendPhoneResult itself.
    platform::HttpClient::shared().send(std::move(request),
                                        platform::UserSession::bound([](platform::HttpResponse& response) {
                                            // A failed request or an empty body ends here without
                                            // a word to the delegate, so a screen that waits for
                                            // the code needs its own way out.
                                            if (response.error || response.body.empty())
                                                return;
                                            // The delegate is looked up when the answer arrives:
                                            // one replaced since the request is not called, and
                                            // one that has gone is no error.
                                            auto delegate = defaultWebClient().delegate();
                                            if (!delegate)
                                                return;
                                            const auto answer = ReplyReading::parsed(std::string(response.text()));
                                            delegate->OnBindPhoneSendResult(longLongValue(member(answer, "code")),
                                                                            stringValue(member(answer, "message")));
                                        }));
}

void VMTaskWebClientManager::receiveData(const platform::Notification& notif)
{
    // The pointer form of any_cast gives null for another type instead of throwing. The shared
    // pointer inside may be null too, hence the two tests.
    const auto* request = std::any_cast<std::shared_ptr<VMFormRequest>>(&notif.object);
    if (!request || !*request)
        return;
    const std::string text = (*request)->responseString();
    const std::string& name = notif.name;
    // The name only has to contain the URL, not equal it. The URLs are built from the hosts in
    // force now, so changing hosts while a request is in flight leaves its answer without a
    // handler.
    if (name.find(taskURL("querytask")) != std::string::npos)
        OnUserTaskData(text);
    else if (name.find(taskURL("taskreport")) != std::string::npos)
        OnUserTasKReport(text);
    else if (name.find(taskURL("getaward")) != std::string::npos)
        OnUserTasKAward(text);
    else if (name.find(taskURL("querydays")) != std::string::npos)
        OnUserTasKDayData(text);
    if (name.find(accountPortalHost() + "IosCheckVcode.php") != std::string::npos)
        OnBindPhoneResult(text);
    if (name.find(accountPortalHost() + "ios_send_msg.php") != std::string::npos)
        OnBindSendPhoneResult(text);
    // Only this request leaves the core's list; others' stay in flight.
    VMWebClientManager::defaultWebClient().removeRequest(*request);
}

void VMTaskWebClientManager::receiveErro(const platform::Notification& notif)
{
    // The core took the failed request out of its list before telling us, so
    // the same request may be asked again at once; nothing else is touched.
    VLOG_WARN("task request failed: %s", notif.name.c_str());
}

void VMTaskWebClientManager::OnUserTaskData(const std::string& text)
{
    const auto answer = ReplyReading::parsed(text);
    // An answer that comes after a change of user is dropped whole, and the earlier list stays.
    if (!forLoggedInUser(answer))
        return;
    std::vector<std::shared_ptr<VMTaskItem>> tasks;
    for (const auto& entry : ReplyReading::entries(member(answer, "data"))) {
        auto task = std::make_shared<VMTaskItem>(intValue(member(entry, "taskid")), stringValue(member(entry, "name")),
                                                 intValue(member(entry, "bonus")), intValue(member(entry, "pageid")),
                                                 intValue(member(entry, "finish")), intValue(member(entry, "isaward")));
        // Task 2 is the phone binding, and any finish value but 0 counts as done. A list without
        // task 2 leaves the flag as it was.
        if (task->taskId == 2)
            m_isBandPhone = task->taskFinish != 0;
        tasks.push_back(std::move(task));
    }
    // The new list is stored before the delegate hears of it, so getZovuArrayList called from the
    // callback already shows the new tasks. The items are new objects; pointers kept from the old
    // list get no further updates.
    m_taskList = std::move(tasks);
    if (auto delegate = this->delegate())
        delegate->OnTaskList(m_taskList);
}

void VMTaskWebClientManager::OnUserTasKReport(const std::string& text)
{
    const auto answer = ReplyReading::parsed(text);
    // Only retcode 1 counts as an accepted report.
    if (!forLoggedInUser(answer) || intValue(member(answer, "retcode")) != 1)
        return;
    // The item is changed in place, so everyone who shares it sees the task finished. An id not in
    // the list changes nothing, and the delegate is not called for reports.
    if (auto task = getTaskItemWithId(intValue(member(answer, "taskid"))))
        task->updateTaskFinish(1);
}

void VMTaskWebClientManager::OnUserTasKAward(const std::string& text)
{
    const auto answer = ReplyReading::parsed(text);
    auto delegate = this->delegate();
    if (!forLoggedInUser(answer)) {
        // Unlike the other task handlers, this one reports an unusable answer, with code 0 and the
        // error text, so that whoever asked for the award is not left waiting.
        if (delegate)
            delegate->OnTaskAwardResult(0, kErrorJsonText);
        return;
    }
    const int32_t taskId = intValue(member(answer, "taskid"));
    // The award is marked before the delegate is called, and also when there is none, so the kept
    // list stays right without a listener.
    if (intValue(member(answer, "retcode")) == 1) {
        if (auto task = getTaskItemWithId(taskId))
            task->updateTaskAward(1);
    }
    if (!delegate)
        return;
    // Task 1 hands over the whole answer whatever its retcode, so the receiver must check it. For
    // example, taskid 2 with retcode 1 becomes OnTaskAwardResult with 1 and the "retmsg" text.
    if (taskId == 1)
        delegate->OnTaskQueryAwardResult(answer);
    else
        delegate->OnTaskAwardResult(intValue(member(answer, "retcode")), stringValue(member(answer, "retmsg")));
}

void VMTaskWebClientManager::OnUserTasKDayData(const std::string& text)
{
    const auto answer = ReplyReading::parsed(text);
    if (!forLoggedInUser(answer))
        return;
    std::vector<std::shared_ptr<VMTaskItem>> days;
    for (const auto& entry : ReplyReading::entries(member(answer, "data"))) {
        // A day's entry fills only finish, award and bonus; the task id and the name keep the
        // item's defaults, so days cannot be looked up by id.
        auto day = std::make_shared<VMTaskItem>();
        day->taskFinish = intValue(member(entry, "finish"));
        day->taskAward = intValue(member(entry, "isaward"));
        day->taskMoney = intValue(member(entry, "bonus"));
        days.push_back(std::move(day));
    }
    m_taskQueryList = std::move(days);
    if (auto delegate = this->delegate())
        delegate->OnTaskQueryDayList(m_taskQueryList);
}

void VMTaskWebClientManager::OnBindPhoneResult(const std::string& text)
{
    // Nothing is stored here: isBandPhone changes only when the next task list arrives, so a
    // successful binding needs a new list request to show.
    const auto answer = ReplyReading::parsed(text);
    if (auto delegate = this->delegate())
        delegate->OnBindPhoneResult(intValue(member(answer, "code")), stringValue(member(answer, "message")));
}

void VMTaskWebClientManager::OnBindSendPhoneResult(const std::string& text)
{
    const auto answer = ReplyReading::parsed(text);
    if (auto delegate = this->delegate())
        delegate->OnBindPhoneSendResult(longLongValue(member(answer, "code")), stringValue(member(answer, "message")));
}

std::vector<std::shared_ptr<VMTaskItem>> VMTaskWebClientManager::sortTaskListWithArray(
    const std::vector<std::shared_ptr<VMTaskItem>>& tasks)
{
    std::vector<std::shared_ptr<VMTaskItem>> front, back;
    for (const auto& task : tasks) {
        if (!task)
            continue;
        // Inserting at the head reverses the waiting awards. With A unfinished, B waiting, C
        // awarded and D waiting, front becomes A, then B A, then D B A; C goes to back, and the
        // result is D, B, A, C. A finish value other than 0 or 1 also goes to back.
        if (task->taskFinish == 1 && task->taskAward == 0)
            front.insert(front.begin(), task);
        else if (task->taskFinish == 0)
            front.push_back(task);
        else
            back.push_back(task);
    }
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

std::vector<std::shared_ptr<VMTaskItem>> VMTaskWebClientManager::getZovuArrayList() const
{
    // Only pointers are copied: the kept list keeps its order, while the items shown are the same
    // objects that reports and awards update.
    std::vector<std::shared_ptr<VMTaskItem>> shown;
    for (const auto& task : m_taskList)
        if (task && task->taskId != 1)
            shown.push_back(task);
    return sortTaskListWithArray(shown);
}

std::shared_ptr<VMTaskItem> VMTaskWebClientManager::getTaskItemWithId(int32_t taskId) const
{
    // The first match wins if an id occurs twice. The result is null for an unknown id, so callers
    // test it.
    for (const auto& task : m_taskList)
        if (task && task->taskId == taskId)
            return task;
    return nullptr;
}

void VMTaskWebClientManager::reset()
{
    // Hosts set through setHosts survive a reset; they need a call with two empty texts.
    m_delegate.reset();
    m_isBandPhone = false;
    m_isQueryFinish = false;
    m_taskList.clear();
    m_taskQueryList.clear();
}
