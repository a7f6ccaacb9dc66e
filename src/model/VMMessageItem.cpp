#include "model/VMMessageItem.h"

#include "foundation/VMUitily.h"
#include "model/ModelContext.h"
#include "model/TextFormat.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

bool takesContent(int32_t kind)
{
    switch (kind) {
    case 0: case 1: case 2: case 4: case 5: case 7: case 15: case 16:
        return true;
    default:
        return false;
    }
}

nlohmann::json faceList(std::string_view name)
{
    auto path = platform::Bundle::main().pathForResource(name, "plist");
    if (!path)
        return nullptr;
    auto list = platform::PropertyList::readFile(*path);
    return list ? *list : nlohmann::json();
}

struct FaceText {
    std::u16string text;
    std::string control;
    bool hasControl = false;

    // Replaces the code when its first occurrence starts at the first "/" left.
    bool takeFace(const std::string& code)
    {
        if (code.empty())
            return false;
        auto slash = text.find(u'/');
        if (slash == std::u16string::npos)
            return false;
        auto code16 = platform::utf16::toUtf16(code);
        if (text.find(code16) != slash)
            return false;
        auto& uitily = VMUitily::defaultUitily();
        if (!hasControl) {
            control = "ff:,B,0,0";
            hasControl = true;
            control += ";";
        } else {
            control += "|";
        }
        control += uitily.exchangeTenToSixteen(slash) + ":" + uitily.chatFaceImageNameWithStringExpress(code) + ".gif";
        text.replace(slash, code16.size(), 1, u'\x02');
        return true;
    }
};

} // namespace

VMMessageItem::VMMessageItem()
{
    isPublic = true;
}

VMMessageItem::VMMessageItem(std::string text, int64_t toId, int32_t kind)
{
    content = std::move(text);
    contentOfNoSend.clear();
    toID = toId;
    if (auto me = model::loggedInUserId())
        fromID = *me;
    m_chatType = kind;
    isMine = true;
    m_isRead = true;
    isSend = true;
    isPublic = false;
    setValues();
}

void VMMessageItem::setMessageWithChatType(int32_t kind, int64_t fromId, int64_t toId, const std::string&,
    const std::string& receivedControl, const std::string& text)
{
    if (takesContent(kind)) {
        content = text;
        m_chatType = kind;
    }
    fromID = fromId;
    toID = toId;
    setValues();
    if (kind == 0) {
        control = model::format("3:,,,;%ld:,,,;3:,,,;3:,,,;%ld:,,,;3:,,,;%@",
            {platform::utf16::length(fromName), platform::utf16::length(toName), receivedControl});
    } else if (takesContent(kind)) {
        control = receivedControl;
    }
}

std::optional<std::string> VMMessageItem::zovuMessageContent()
{
    switch (chatType()) {
    case 0: case 2: case 7: case 15: case 17:
        return content;
    case 5:
        return peerZovuContent();
    default:
        return std::nullopt;
    }
}

std::string VMMessageItem::peerZovuContent()
{
    std::string name = fromName;
    if (auto me = model::loggedInUser(); me && me->ID == fromID)
        name = me->name();
    auto& bundle = platform::Bundle::main();
    std::string text;
    if (isEnter && isNew)
        text = bundle.localizedString("FLOWER_MESSAGE9", "来到本房间,帅呆了!");
    else if (isEnter)
        text = bundle.localizedString("FLOWER_MESSAGE10", "正在房间里面happy呢!");
    else
        text = bundle.localizedString("FLOWER_MESSAGE17", "离开了本房间!");
    return model::format("%@%@]%@", {firstPeerContent(), name, text});
}

std::string VMMessageItem::firstPeerContent() const
{
    return model::format("%@%@[\x02\x02\x02\x02",
        {VMUitily::defaultUitily().peerLevelTitle(fromPeerLevel),
            platform::Bundle::main().localizedString("FLOWER_MESSAGE8", "贵族")});
}

std::optional<std::string> VMMessageItem::zovuPrivateHeadContent()
{
    constexpr const char* kFormat = "\x02\x02\x02\x02\x02%@ %@ \x02\x02\x02\x02%@ %@:";
    if (isMine) {
        auto& bundle = platform::Bundle::main();
        return model::format(kFormat,
            {"你", bundle.localizedString("FLOWER_MESSAGE1", "对"), toName, bundle.localizedString("FLOWER_MESSAGE2", "说")});
    }
    return model::format(kFormat, {fromName, "对", "你", "说"});
}

int32_t VMMessageItem::getFaceNum(std::string_view faceKey)
{
    return VMUitily::defaultUitily().getFaceNum(faceKey);
}

void VMMessageItem::controlString()
{
    if (content.empty())
        return;
    FaceText work { platform::utf16::toUtf16(content), {}, false };
    size_t passes = size_t(std::count(content.begin(), content.end(), '/')) + 1;

    nlohmann::json faces = faceList("VMChatFaceList");
    nlohmann::json vipFaces = faceList("VMVipChatFace");

    // The VIP dictionaries' keys, each walked from the highest face number down.
    std::vector<std::vector<std::string>> vipCodes;
    if (vipFaces.is_array()) {
        for (const auto& dictionary : vipFaces) {
            if (!dictionary.is_object())
                continue;
            std::vector<std::pair<int32_t, std::string>> keyed;
            for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
                keyed.emplace_back(getFaceNum(it.key()), it.value().is_string() ? it.value().get<std::string>() : std::string());
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::string> codes;
            for (auto it = keyed.rbegin(); it != keyed.rend(); ++it)
                codes.push_back(it->second);
            vipCodes.push_back(std::move(codes));
        }
    }

    for (size_t pass = 0; pass < passes; ++pass) {
        if (faces.is_object()) {
            for (auto it = faces.begin(); it != faces.end(); ++it) {
                if (it.value().is_string() && work.takeFace(it.value().get<std::string>()))
                    break;
            }
        }
        for (const auto& codes : vipCodes) {
            for (const auto& code : codes) {
                if (work.takeFace(code))
                    break;
            }
        }
    }
    content = platform::utf16::fromUtf16(work.text);
    if (work.hasControl)
        control = work.control;
}
