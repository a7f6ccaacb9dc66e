// The client of the maker's older side services: user space pages, rose
// rankings and rose giving, the egg and flip-card room games, room pay checks,
// ranking lists, the remote default picture, the game list and the product
// list. It sends through the HTTP core (as the receiver of its form requests)
// and hands every result to its delegate. One instance, created on first use;
// requests may start on any thread, replies and results arrive on the main
// thread. Nothing in the running program sets its delegate.
#pragma once

#include "foundation/VMWebClientHTTPDelegate.h"

#include "platform/HttpClient.h"
#include "platform/WeakSlot.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VMOtherWebClientDelegate;

class VMOtherWebClientManager : public VMWebClientHTTPDelegate {
public:
    static VMOtherWebClientManager& defaultWebClient();

    std::shared_ptr<VMOtherWebClientDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VMOtherWebClientDelegate> delegate);
    std::string currentString() const;
    void setCurrentString(std::string text);

    void receiveData(const platform::Notification& notif) override;
    void receiveErro(const platform::Notification& notif) override;

    // The default picture: fetched in the background and kept in Documents as
    // "<digest>.png". The digest names a file, so only 32 lower-case hex
    // digits are taken; anything else is refused (false) and nothing is fetched.
    bool downLoadImage(const std::string& address, const std::string& digest);
    static bool isPictureDigest(const std::string& digest);

    // The rose services' form of a text: cut into pieces of 32 characters,
    // each enciphered with the service's public key ("pubkeynew.cer", or the
    // given key file) and the results joined in order. Nothing when any piece
    // cannot be enciphered.
    static std::optional<std::string> getRsaPassWord(const std::string& text,
                                                     const std::optional<std::filesystem::path>& keyFile = std::nullopt);
    // Delivered to the delegate on the main loop.
    void breakEggValueChanges(int64_t value);

    // --- Requests ------------------------------------------------------------------
    // Type 0 to 2 the room games' rankings by day, week, month or year (date 0
    // to 3); above 2 the red-packet rankings ("rich" for date 0, "zhengdian" 1).
    void getListWithTypeId(int32_t type, int32_t date);
    void getUserEggState(const std::string& userId, const std::string& roomId);
    void beginEggCheck(const std::string& userId, const std::string& roomId);
    void endEggCheck(const std::string& userId, const std::string& roomId);
    void getUserFlipCardsState(const std::string& userId);
    void userStartFlipCards(const std::string& userId, const std::string& levelId);
    void userSelectFlipCards(const std::string& userId, int32_t cardLocation);
    void selectPayChecks(const std::string& userId, const std::string& roomId);
    void getPayChecks(const std::string& userId, const std::string& roomId);
    void getDefautImageData();
    void getSpaceUserRank();
    void getSpaceUserInfo(const std::string& spaceId);
    void getSpaceUserPhoto(const std::string& spaceId, int32_t index, int32_t count);
    void getSpaceUserMessageContent(const std::string& userId, const std::string& spaceId, int32_t index, int32_t count);
    void getSpaceUserRecent(const std::string& spaceId, int32_t index, int32_t count);
    void getSpaceUserCreate(const std::string& userId, const std::string& spaceId);
    void getSpaceUserDel(const std::string& userId, const std::string& spaceId);
    void getSpaceUserFollows(const std::string& spaceId, int32_t index, int32_t count);
    void getSpaceUserPraise(const std::string& userId, const std::string& spaceId);
    void getSpaceUserMessage(const std::string& userId, const std::string& spaceId, int32_t index, int32_t count);
    void getSpaceUserMessageGreate(const std::string& userId, const std::string& spaceId, int32_t type,
                                   const std::string& content);
    void getSpceeUserMessageDel(const std::string& messageId);
    void getSpceeUserMessageReply(const std::string& userId, const std::string& spaceId, const std::string& messageId,
                                  const std::string& content);
    void getSpacePhotoComments(const std::string& albumId, int32_t index, int32_t count);
    void getSpacePhotoPraise(const std::string& userId, const std::string& albumId);
    void getSpacePhotoCommentsGreate(const std::string& userId, const std::string& albumId, const std::string& content);
    void getSpacePhotoCommentsDel(const std::string& commentId);
    void getSpacePhotoCommentsReply(const std::string& userId, const std::string& albumId, const std::string& commentId,
                                    const std::string& content);
    void getSpaceMessageComments(const std::string& postId, int32_t index, int32_t count);
    void getSpaceMessagePraise(const std::string& userId, const std::string& postId);
    void getSpaceMessageCommentsGreate(const std::string& userId, const std::string& postId, const std::string& content);
    void getSpaceMessageCommentsDel(const std::string& commentId);
    void getSpaceMessageCommentsReply(const std::string& userId, const std::string& postId, const std::string& commentId,
                                      const std::string& content);
    void getSpacePhotoScorllPhoto(const std::string& albumId, int32_t direction, int32_t index, int32_t count);
    void getSpaceBlockMessage(const std::string& userId, const std::string& postId);
    void getUserisAnchorsWithID(const std::string& userId);
    void getUserFlowerInfo(int64_t userId);
    void getUserFlowerGrabtop(int64_t userId, const std::string& flowerCount, int32_t flowerType);
    void getUserFlowerGiving(int64_t userId, const std::string& sendUserId, const std::string& flowerCount);
    void getHomeGameList();
    void getProduct_1_data();

    // The rose requests' record before it is enciphered (tests read it).
    static nlohmann::ordered_json flowerGrabtopRecord(int64_t userId, const std::string& flowerCount, int32_t flowerType);
    static nlohmann::ordered_json flowerGivingRecord(int64_t userId, const std::string& sendUserId,
                                                     const std::string& flowerCount);

private:
    VMOtherWebClientManager() = default;
    static std::shared_ptr<VMOtherWebClientManager> shared();
    struct Reply;
    struct Row;
    static const std::vector<Row>& replyRows();
    void form(const char* hostKey, const std::string& path, platform::HttpFields fields);
    void get(const char* hostKey, const std::string& pathAndQuery);
    void rose(const std::string& path, const nlohmann::ordered_json& record);
    void defaultPictureReply(const std::string& text);
    void pictureDownloaded(const std::string& digest, const std::vector<uint8_t>& data);
    std::optional<std::string> gamePassword() const;

    platform::WeakSlot<VMOtherWebClientDelegate> m_delegate;
    mutable std::mutex m_lock;  // guards m_currentString
    std::string m_currentString;
};
