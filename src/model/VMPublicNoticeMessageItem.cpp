/*
 * Turns a numeric notice type into a line of room text by way of one table. The constructor stores
 * the ids, type and reason and calls setValues(), but builds no text. Each zovuMessageContent()
 * call looks up the row for the type, picks its localized or built-in format and fills it with
 * fromName, toName and the reason in the order the row's Args value gives. A new notice therefore
 * needs only a row, plus an enumerator if its argument order is new.
 */
#include "model/VMPublicNoticeMessageItem.h"

#include "model/TextFormat.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

namespace {

// Which names a notice's format takes, in order.
enum class Args { ManagerReason, ManagerUser, User, UserReason, Manager, Reason };

// The Args value has to supply as many names as the format has %@ marks, in the same order;
// nothing checks this at compile time.
struct Notice {
    int32_t type;
    const char* key;           // nullptr: the format is not localized
    const char* format;
    Args args;
};

// Types are sparse (17 is followed by 29), so a row is found by comparing types, not by indexing.
// The first match wins, so each type may appear once. The numbers in the keys do not follow the
// types.
constexpr Notice kNotices[] = {
    {0, "PUBLIC_NOTICE_MESSAGE15", "\x02管理员[\x02\x02\x02%@]%@!", Args::ManagerReason},
    {1, "PUBLIC_NOTICE_MESSAGE16", "\x02管理员[\x02\x02\x02%@]%@!", Args::ManagerReason},
    {10, "PUBLIC_NOTICE_MESSAGE3", "\x02管理员[\x02\x02\x02%@]任命用户[\x02\x02\x02%@]为临时管理员!", Args::ManagerUser},
    {11, "PUBLIC_NOTICE_MESSAGE4", "\x02管理员[\x02\x02\x02%@]取消了用户[\x02\x02\x02%@]的临时管理员权力!", Args::ManagerUser},
    {12, "PUBLIC_NOTICE_MESSAGE5", "\x02 [\x02\x02\x02%@]已被禁言", Args::User},
    {13, "PUBLIC_NOTICE_MESSAGE6", "\x02用户[\x02\x02\x02%@]的发言权已经恢复!", Args::User},
    {14, "PUBLIC_NOTICE_MESSAGE7", "\x02用户[\x02\x02\x02%@]离开了聊天室，原因:%@!", Args::UserReason},
    {15, "PUBLIC_NOTICE_MESSAGE8", "\x02用户[\x02\x02\x02%@]离开了聊天室，原因:%@,限时踢出", Args::UserReason},
    {16, "PUBLIC_NOTICE_MESSAGE9", "\x02用户[\x02\x02\x02%@]离开了聊天室，原因:%@,被永久踢出!", Args::UserReason},
    {17, "PUBLIC_NOTICE_MESSAGE10", "\x02管理员[\x02\x02\x02%@]将用户[\x02\x02\x02%@]从黑名单移除了!", Args::ManagerUser},
    {29, "PUBLIC_NOTICE_MESSAGE11", "\x02用户[\x02\x02\x02%@]离开了聊天室，原因:%@,IP被封!", Args::UserReason},
    {30, "PUBLIC_NOTICE_MESSAGE12", "\x02用户[\x02\x02\x02%@]离开了聊天室，原因:%@!", Args::UserReason},
    {31, "PUBLIC_NOTICE_MESSAGE13", "\x02管理员[\x02\x02\x02%@]将用户[\x02\x02\x02%@]从黑名单移除了!", Args::ManagerUser},
    {32, "PUBLIC_NOTICE_MESSAGE2", "\x02室主[\x02\x02\x02%@]任命用户[\x02\x02\x02%@]为管理员!", Args::ManagerUser},
    {40, "PUBLIC_NOTICE_MESSAGE18", "\x02管理员[\x02\x02\x02%@]收回了[\x02\x02\x02%@]的麦!", Args::ManagerUser},
    {41, "PUBLIC_NOTICE_MESSAGE17", "\x02管理员[\x02\x02\x02%@]把用户[\x02\x02\x02%@]递上麦!", Args::ManagerUser},
    {100, "PUBLIC_NOTICE_MESSAGE1", "\x02[\x02\x02\x02%@]被zu挤出房间!", Args::User},
    {1000, nullptr, "\x02%@", Args::Reason},
    {1001, "PUBLIC_NOTICE_MESSAGE14", "\x02管理员[\x02\x02\x02%@]修改了聊天室属性!", Args::Manager},
    {1002, "PUBLIC_NOTICE_MESSAGE19", "\x02管理员[\x02\x02\x02%@]%@!", Args::ManagerReason},
    {1003, "PUBLIC_NOTICE_MESSAGE20", "\x02管理员[\x02\x02\x02%@]%@!", Args::ManagerReason},
    {1004, nullptr, "\x02%@！", Args::Reason},
    {1005, nullptr, "\x02%@！", Args::Reason},
};

} // namespace

VMPublicNoticeMessageItem::VMPublicNoticeMessageItem(int64_t managerId, int64_t userId, int32_t type, std::string reason)
{
    fromID = managerId;
    toID = userId;
    noticeType = type;
    reasonDescription = std::move(reason);
    m_chatType = 10;
    // Comes last so that it runs with the ids, type, reason and kind already in place.
    setValues();
}

std::optional<std::string> VMPublicNoticeMessageItem::zovuMessageContent()
{
    for (const auto& notice : kNotices) {
        if (notice.type != noticeType)
            continue;
        // Rows 1000, 1004 and 1005 have a null key and use the built-in format directly.
        std::string fmt = notice.key ? platform::Bundle::main().localizedString(notice.key, notice.format)
                                     : std::string(notice.format);
        const std::string& x = fromName;
        const std::string& y = toName;
        const std::string& r = reasonDescription;
        // For example, type 14 with toName "Ann" and reason "spam" is UserReason, so {y, r} fills
        // the first mark with Ann and the second with spam; fromName is not used.
        switch (notice.args) {
        case Args::ManagerReason:
            return model::format(fmt, {x, r});
        case Args::ManagerUser:
            return model::format(fmt, {x, y});
        case Args::User:
            return model::format(fmt, {y});
        case Args::UserReason:
            return model::format(fmt, {y, r});
        case Args::Manager:
            return model::format(fmt, {x});
        case Args::Reason:
            return model::format(fmt, {r});
        }
    }
    // Reached only when no row matches, since each Args case returns from inside the loop.
    VLOG_WARN("zovuMessageContent=====default==%d＝＝＝＝%s", noticeType, reasonDescription.c_str());
    return std::nullopt;
}
