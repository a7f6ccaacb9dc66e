/*
 * Tests text against a built-in word list and a word file, both handed to one checker object
 * during construction. Each string query drops blanks, converts the text to GB18030, the encoding
 * the built-in words are given in, and asks the memory check before the file check. True means
 * that one of them objected; without a checker the answer is false.
 */
#include "foundation/VMCheckIllegalManager.h"

#include "foundation/VMUitily.h"
#include "platform/Bundle.h"
#include "platform/TextEncoding.h"
#include "RoomKernel/icheckillegal.h"

#include <iterator>
#include <vector>

namespace {

// Words refused everywhere, whatever list the service ships: gambling, drugs,
// sexual services, fraud, weapons and violence, abuse, trading outside the
// app, and illegal services.
const char* const kBuiltInWords[] = {
    "赌博", "网络赌场", "六合彩", "百家乐", "时时彩", "赌球", "老虎机", "博彩网站", "开盘口", "地下赌庄", "赌资", "轮盘赌",
    "冰毒", "海洛因", "摇头丸", "大麻", "可卡因", "吗啡", "鸦片", "麻古", "吸毒", "贩毒", "毒品交易", "氯胺酮",
    "色情", "裸聊", "约炮", "援交", "一夜情", "成人电影", "黄色网站", "脱衣舞", "卖淫", "嫖娼", "性交易", "裸体直播", "包夜", "情色视频",
    "代开发票", "刷单", "信用卡套现", "办证", "假证件", "网络诈骗", "中奖诈骗", "洗钱", "传销", "非法集资", "高利贷", "裸贷", "代考", "替考",
    "枪支", "弹药", "炸药", "雷管", "制造炸弹", "买卖枪支", "杀人", "砍人", "恐怖袭击", "自杀", "自残", "绑架",
    "傻逼", "操你妈", "草泥马", "他妈的", "王八蛋", "狗娘养的", "去死吧", "贱人", "婊子", "畜生", "白痴", "脑残", "滚蛋", "废物",
    "加微信", "加扣扣", "私下转账", "代充值", "低价代充", "刷礼物", "刷人气", "外挂", "盗号", "出售账号", "买卖账号", "站外交易",
    "窃听器", "针孔摄像头", "出售身份证", "出售银行卡", "手机定位", "私家侦探", "代孕", "卖肾", "器官买卖", "迷药", "催情药", "黑客攻击",
    "porn", "fuck", "bitch", "fuck you", "sex chat", "nude show",
};

} // namespace

// The first call builds the instance and so pays for loading the words. C++ initialises a local
// static once even when several threads arrive together.
VMCheckIllegalManager& VMCheckIllegalManager::checkIllegalManager()
{
    // Never destroyed: checks may still run on other threads while the process ends.
    static VMCheckIllegalManager* const manager = new VMCheckIllegalManager();
    return *manager;
}

VMCheckIllegalManager::~VMCheckIllegalManager()
{
    if (m_checkIllegal)
        DestroyCheckIllegalWord(m_checkIllegal);
}

// Hands out the static table itself, in UTF-8: the caller must not free it, and it stays valid for
// the whole run.
const char* const* VMCheckIllegalManager::builtInWords(size_t& count)
{
    count = std::size(kBuiltInWords);
    return kBuiltInWords;
}

VMCheckIllegalManager::VMCheckIllegalManager()
{
    const auto documentsCopy = VMUitily::defaultUitily().PathAtDocument("Word_410.qxw");
    // A copy in the documents folder wins over the bundle's. With neither, the path stays empty
    // and only the built-in words are added.
    m_wordFile = documentsCopy ? documentsCopy : platform::Bundle::main().pathForResource("Word_410", "qxw");

    m_checkIllegal = CreateCheckIllegalWord();
    if (!m_checkIllegal)
        return;

    std::vector<std::string> words;
    for (const char* word : kBuiltInWords)
        words.push_back(platform::encoding::fromUtf8(word, "GB18030"));
    // Pointers are collected in a second pass, once `words` has stopped growing. A reallocation
    // moves the strings, and for short ones stored inside the object an earlier c_str() would
    // dangle.
    std::vector<const char*> pointers;
    for (const auto& word : words)
        pointers.push_back(word.c_str());
    m_checkIllegal->AddWords(pointers.data(), static_cast<int32_t>(pointers.size()));

    // Only a downloaded copy may be thrown away when it proves invalid; the
    // app's own copy stays for the next launch.
    if (m_wordFile)
        m_checkIllegal->LoadWordFile(m_wordFile->c_str(), documentsCopy.has_value());
}

std::optional<std::string> VMCheckIllegalManager::exchangeC(std::string_view text) const
{
    // Answered first because an empty result below stands for a failed conversion; without this,
    // empty text would be reported as a failure.
    if (text.empty())
        return std::string();
    std::string converted = platform::encoding::fromUtf8(text, "GB18030");
    if (converted.empty())
        return std::nullopt;
    return converted;
}

bool VMCheckIllegalManager::checkIllegalWordInMenWithC(const char* text) const
{
    // The checker's answer is negated: it is true for text that passes, while this method is true
    // for text that does not.
    return text && m_checkIllegal && !m_checkIllegal->CheckMemWords(text);
}

bool VMCheckIllegalManager::checkIllegalWordInFileWithC(const char* text) const
{
    return text && m_checkIllegal && !m_checkIllegal->CheckFileWords(text);
}

bool VMCheckIllegalManager::checkIllegalWordWithString(std::string_view text) const
{
    // Only the ASCII space is dropped, so "赌 博" is checked as "赌博". Going byte by byte cannot
    // split a character, since 0x20 never occurs inside a UTF-8 multi-byte sequence.
    std::string compact;
    compact.reserve(text.size());
    for (const char c : text)
        if (c != ' ')
            compact += c;
    const auto converted = exchangeC(compact);
    if (!converted)
        return false;
    return checkIllegalWordInMenWithC(converted->c_str()) || checkIllegalWordInFileWithC(converted->c_str());
}
