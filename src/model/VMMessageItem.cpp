#include "model/VMMessageItem.h"

#include "foundation/VMUitily.h"
#include "model/ModelContext.h"
#include "model/TextFormat.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <map>
#include <string>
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

// A face code as the lists hold it, and in the 16-bit units the line is
// searched in.
using FaceCode = std::pair<std::string, std::u16string>;

FaceCode faceCode(std::string code)
{
    auto code16 = platform::utf16::toUtf16(code);
    return {std::move(code), std::move(code16)};
}

// The line as it stands is `done` followed by `source` from `at`: faces are
// taken from the front, so what lies before the first "/" is moved to `done`
// once and never searched or shifted again. A line of many faces costs its
// length times the number of face codes, not its length squared.
struct FaceText {
    std::u16string source;
    std::string control;
    bool hasControl = false;
    std::u16string done;
    size_t at = 0;
    // The picture name of each code taken, looked up in the face lists once
    // however often the line holds it.
    std::map<std::string, std::string, std::less<>> pictures;

    // Replaces the code when its first occurrence starts at the first "/"
    // left. Every "/" before the first one lies in `done` (none does), so the
    // code occurs first there exactly when it is written there.
    bool takeFace(const FaceCode& face)
    {
        const auto& [code, code16] = face;
        if (code.empty())
            return false;
        const size_t slash = source.find(u'/', at);
        if (slash == std::u16string::npos)
            return false;
        if (source.compare(slash, code16.size(), code16) != 0)
            return false;
        auto& uitily = VMUitily::defaultUitily();
        if (!hasControl) {
            control = "ff:,B,0,0";
            hasControl = true;
            control += ";";
        } else {
            control += "|";
        }
        done.append(source, at, slash - at);
        auto picture = pictures.find(code);
        if (picture == pictures.end())
            picture = pictures.emplace(code, uitily.chatFaceImageNameWithStringExpress(code)).first;
        control += uitily.exchangeTenToSixteen(done.size()) + ":" + picture->second + ".gif";
        done += u'\x02';
        at = slash + code16.size();
        return true;
    }

    std::u16string text() const { return done + source.substr(at); }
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
    FaceText work;
    work.source = platform::utf16::toUtf16(content);
    size_t passes = size_t(std::count(content.begin(), content.end(), '/')) + 1;

    nlohmann::json faces = faceList("VMChatFaceList");
    nlohmann::json vipFaces = faceList("VMVipChatFace");

    std::vector<FaceCode> faceCodes;
    if (faces.is_object()) {
        for (auto it = faces.begin(); it != faces.end(); ++it) {
            if (it.value().is_string())
                faceCodes.push_back(faceCode(it.value().get<std::string>()));
        }
    }
    // The VIP dictionaries' keys, each walked from the highest face number down.
    std::vector<std::vector<FaceCode>> vipCodes;
    if (vipFaces.is_array()) {
        for (const auto& dictionary : vipFaces) {
            if (!dictionary.is_object())
                continue;
            std::vector<std::pair<int32_t, std::string>> keyed;
            for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
                keyed.emplace_back(getFaceNum(it.key()), it.value().is_string() ? it.value().get<std::string>() : std::string());
            std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<FaceCode> codes;
            for (auto it = keyed.rbegin(); it != keyed.rend(); ++it)
                codes.push_back(faceCode(it->second));
            vipCodes.push_back(std::move(codes));
        }
    }

    for (size_t pass = 0; pass < passes; ++pass) {
        bool took = false;
        for (const auto& face : faceCodes) {
            if (work.takeFace(face)) {
                took = true;
                break;
            }
        }
        for (const auto& codes : vipCodes) {
            for (const auto& code : codes) {
                if (work.takeFace(code)) {
                    took = true;
                    break;
                }
            }
        }
        // A pass that took nothing left the line as it was: so would every
        // pass after it.
        if (!took)
            break;
    }
    content = platform::utf16::fromUtf16(work.text());
    if (work.hasControl)
        control = work.control;
}
