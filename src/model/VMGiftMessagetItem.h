// A gift line (kind 1 in the private list, kind 8 announced in the chat) or an
// award line (11 private, 12 public) with its gift, counts and award entries.
// Created by the room service on the kernel thread; read on the main thread.
#pragma once

#include "model/VMBaseMessageItem.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class VMGiftItem;

class VMGiftMessagetItem : public VMBaseMessageItem {
public:
    VMGiftMessagetItem();

    // Sender, receiver, gift and counts; the room's users' names win.
    void setFromId(int64_t fromId, std::string fromName, int64_t toId, std::string toName,
        std::shared_ptr<VMGiftItem> giftItem, int32_t useCount, int32_t recvCount);

    // The gift line of kinds 1 and 8; nothing for other kinds.
    std::optional<std::string> giftPicLocationString() const;
    // The points the receiver gains: share x price x count, rounded.
    int64_t getKPoint() const;

    std::optional<std::string> zovuMessageContent() override;
    // Award texts, computed once.
    std::string zovuPublicAward();
    std::string zovuPrivateAward();
    std::string zovuPublicAwardHead() const;
    std::string zovuPriavteAwardHead() const;

    int64_t useCount = 0;
    int64_t recvCount = 0;
    std::shared_ptr<VMGiftItem> giftItem;
    // Award entries: dictionaries with "AwardPropMultiple" and "AwardPropTimes".
    nlohmann::json infoArray = nlohmann::json::array();
    std::optional<std::string> publicAwardInfo;
    std::optional<std::string> privateAwardInfo;
    bool isSecret = false;

    // An award list's entries of positive times, each as "%d倍奖%d次" of its
    // multiple and times, and the sum of multiple x times over them.
    static std::string awardEntriesText(const nlohmann::json& list, int64_t& total);

private:
    std::string unitText() const;
    std::string awardText(bool isPrivate);
};
