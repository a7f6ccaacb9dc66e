// The receiver of the task client's results; every method is optional (empty
// here). Called on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMTaskItem;

class VMTaskWebClientDelegate {
public:
    virtual ~VMTaskWebClientDelegate() = default;

    virtual void OnTaskList(const std::vector<std::shared_ptr<VMTaskItem>>& tasks) { (void)tasks; }
    virtual void OnTaskQueryDayList(const std::vector<std::shared_ptr<VMTaskItem>>& days) { (void)days; }
    // The award answer of task 1, whole.
    virtual void OnTaskQueryAwardResult(const nlohmann::json& answer) { (void)answer; }
    virtual void OnTaskAwardResult(int32_t retcode, const std::string& errMessage)
    {
        (void)retcode;
        (void)errMessage;
    }
    virtual void OnBindPhoneResult(int32_t code, const std::string& errorMessage)
    {
        (void)code;
        (void)errorMessage;
    }
    virtual void OnBindPhoneSendResult(int64_t code, const std::string& errorMessage)
    {
        (void)code;
        (void)errorMessage;
    }
};
