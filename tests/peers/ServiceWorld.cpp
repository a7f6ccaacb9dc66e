/*
 * Holds a set of users, rooms, gifts and money figures in memory, filled by the constructor and
 * changed afterwards only through the methods. One mutex guards all the mutable state, and a
 * method that touches it locks once for its whole read or change. std::mutex does not recurse, so
 * these methods do not call one another while locked; shared steps live in the free helpers
 * figureOf and spendFrom, which rely on the caller's lock. Results go out as copies, so nothing
 * returned stays tied to the guarded containers. Balances grow by creditTransaction and shrink by
 * the two spends, while earnings are a separate figure that a spend does not touch.
 */
#include "peers/ServiceWorld.h"

#include <algorithm>

#include <cstdio>

namespace peers {

namespace {

// A user's entry of one of the world's per-user figures, or what a user
// without one has.
template <class Figures>
typename Figures::mapped_type figureOf(const Figures& figures, int64_t userId, typename Figures::mapped_type none)
{
    // find() rather than operator[] lets const readers use this and keeps a mere question from
    // adding an entry. The iterator is read here, so the caller must already hold the world's
    // lock.
    auto it = figures.find(userId);
    return it == figures.end() ? none : it->second;
}

} // namespace

// Takes no lock, as no other thread can know the object yet. The ids given here are relied on by
// the family list, the follows and the collected rooms, so changing one means changing it there
// too.
ServiceWorld::ServiceWorld()
{
    // Lookups scan this list from the front and take the first match, so ids must stay unique. An
    // empty phone marks a user who cannot be found by phone.
    m_users = {
        {kAccountId, "Sandbox user", 3, kAccountPhone},
        // Registered by phone, profile never completed: no nick name yet.
        {kNewAccountId, "", 0, kNewAccountPhone},
        {2001, "Anchor Lin", 1, ""},
        {2002, "Anchor Mei", 2, ""},
        {kMicHostId, "麦麦 Mia", 4, ""},
        {2005, "Anchor Qiao", 5, ""},
        {kOffMicFamilyAnchor, "Anchor Yun", 6, ""},
    };
    m_viewers = {
        {3001, "Ava", 1, ""}, {3002, "Bo", 2, ""},  {3003, "Chen", 3, ""},
        {3004, "Dee", 4, ""}, {3005, "Eli", 5, ""}, {3006, "Fay", 6, ""},
    };
    // These entries leave out the last field, so "stype" keeps its default of 1 and both rooms
    // count as live.
    m_rooms = {
        {80001, 2001, "Evening songs", 128, "80001.jpg"},
        {80002, 2002, "Morning chat", 64, "80002.jpg"},
    };
    // Viewers take its mics in turn; it has a host but no one anchor.
    m_micRoom = {kMicRoomId, kMicHostId, "多人连麦 · 周五K歌房", 36, "80003.jpg", 0};
    m_gifts = {
        {1, "Rose", 1},
        {2, "Heart", 10},
        {3, "Rocket", 500},
    };
    // The home lists' other rooms: plain rooms with a picture each, and one
    // room of the second live kind.
    static const char* const names[] = {"晓雯", "阿杰", "小鹿", "Momo", "林夕", "大卫", "糖糖", "子轩",
                                        "Kiki", "安琪", "浩然", "七七", "Leo", "雨桐", "阿宝", "星辰",
                                        "Nana", "若溪", "小K", "思远", "Coco", "一诺", "Ray"};
    static const char* const topics[] = {"午后聊天室", "一起听歌", "周末夜话", "吉他弹唱", "英语角",
                                         "深夜电台", "游戏开黑", "读书会"};
    // The bound must equal the number of names above. Anchor and room ids run in step: i = 4 gives
    // anchor 2105, room 81005, topic "英语角", an audience of 30 + 148 % 400 = 178 and the only
    // "stype" 2. At i = 11 the product 407 wraps to 7, giving 37.
    for (int i = 0; i < 23; ++i) {
        const int64_t anchor = 2101 + i;
        const int64_t room = 81001 + i;
        m_listedAnchors.push_back({anchor, names[i], uint16_t(1 + i % 6), ""});
        m_listed.push_back({room, anchor, std::string(topics[i % 8]) + " · " + names[i], 30 + (i * 37) % 400,
                            std::to_string(room) + ".jpg", i == 4 ? 2 : 0});
    }
    // The listed anchors are copied into the users so that user() finds them as well. This must
    // follow the loop, which fills the list being copied.
    m_users.insert(m_users.end(), m_listedAnchors.begin(), m_listedAnchors.end());
    // Only this account starts with money; the other users built in here have no entry and read as
    // 0.
    m_balances[kAccountId] = kStartBalance;
    m_follows.insert({kAccountId, 2002});
    // The account's fans: four of the viewers.
    for (int64_t fan : {3001, 3002, 3003, 3005})
        m_follows.insert({fan, kAccountId});
    // The second room of 2001 has "stype" 0, so liveRoomOfAnchor passes over it and still answers
    // 80001 for that anchor.
    m_otherRooms = {{kSecondRoomOfAnchor, 2001, "Late-night acoustic", 42, "80001.jpg", 0},
                    // The family's third live room, reached from its strip only.
                    {80005, 2005, "星光夜话 · Qiao", 51, "80002.jpg", 1}};
    m_collected = {{kAccountId, 80001}, {kAccountId, kSecondRoomOfAnchor}};
}

// Ids come from a counter shared with addGeneratedFollows, so fans and follows made in turn never
// share an id and their numbering runs on. Id 700007, for example, is named with 0007 and gets
// photo 1 + 700007 % 6 = 6.
std::vector<int64_t> ServiceWorld::addGeneratedFans(int64_t userId, size_t count)
{
    std::lock_guard lock(m_mutex);
    std::vector<int64_t> ids;
    for (size_t i = 0; i < count; ++i) {
        const int64_t id = m_nextGenerated++;
        char name[32];
        // Four digits is a minimum width, not a limit: a longer number is written in full.
        std::snprintf(name, sizeof name, "听众%04lld", static_cast<long long>(id - 700000));
        m_users.push_back({id, name, static_cast<uint16_t>(1 + id % 6), ""});
        m_follows.insert({id, userId});
        ids.push_back(id);
    }
    return ids;
}

// Works as addGeneratedFans does, but stores the follow pair the other way round: the given user
// comes first, as the one who follows.
std::vector<int64_t> ServiceWorld::addGeneratedFollows(int64_t userId, size_t count)
{
    std::lock_guard lock(m_mutex);
    std::vector<int64_t> ids;
    for (size_t i = 0; i < count; ++i) {
        const int64_t id = m_nextGenerated++;
        char name[32];
        std::snprintf(name, sizeof name, "主播%04lld", static_cast<long long>(id - 700000));
        m_users.push_back({id, name, static_cast<uint16_t>(1 + id % 6), ""});
        m_follows.insert({userId, id});
        ids.push_back(id);
    }
    return ids;
}

bool ServiceWorld::toggleCollect(int64_t userId, int64_t roomId)
{
    std::lock_guard lock(m_mutex);
    // erase answers how many entries it removed, so this one call both tests and un-collects. Test
    // and change share one lock, so two simultaneous toggles cannot both see the same old state.
    if (m_collected.erase({userId, roomId}))
        return false;
    m_collected.insert({userId, roomId});
    return true;
}

bool ServiceWorld::isCollected(int64_t userId, int64_t roomId) const
{
    std::lock_guard lock(m_mutex);
    return m_collected.count({userId, roomId}) != 0;
}

// The order is that of the world's lists, not of collecting: live rooms, other rooms, listed
// rooms, and the multi-mic room last. A collected id that belongs to no room is simply left out.
std::vector<WorldRoom> ServiceWorld::collectedRooms(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    std::vector<WorldRoom> out;
    for (const auto* list : {&m_rooms, &m_otherRooms, &m_listed})
        for (const auto& room : *list)
            if (m_collected.count({userId, room.id}))
                out.push_back(room);
    if (m_collected.count({userId, m_micRoom.id}))
        out.push_back(m_micRoom);
    return out;
}

// Needs no lock, because the family is a fixed list and no member is read. 0 stands for an anchor
// without a family.
int64_t ServiceWorld::familyOf(int64_t anchorId)
{
    for (int64_t member : familyAnchors())
        if (member == anchorId)
            return kFamilyId;
    return 0;
}

// The listed rooms are not searched, so anchor 2105 gets nothing although its room has "stype" 2.
// Family member 2006 has no room at all and gets nothing either.
std::optional<WorldRoom> ServiceWorld::liveRoomOfAnchor(int64_t anchorId) const
{
    std::lock_guard lock(m_mutex);
    for (const auto* list : {&m_rooms, &m_otherRooms})
        for (const auto& room : *list)
            if (room.anchorId == anchorId && room.stype != 0)
                return room;
    return std::nullopt;
}

std::vector<WorldRoom> ServiceWorld::otherRooms() const
{
    std::lock_guard lock(m_mutex);
    return m_otherRooms;
}

void ServiceWorld::followListedAnchors(int64_t userId)
{
    std::lock_guard lock(m_mutex);
    // Steps by two over the 23 anchors: indexes 0, 2 up to 22, which makes twelve follows.
    // Repeating the call changes nothing, since the follows are a set.
    for (size_t i = 0; i < m_listedAnchors.size(); i += 2)
        m_follows.insert({userId, m_listedAnchors[i].id});
}

void ServiceWorld::setRoomServer(std::string host, uint16_t port)
{
    std::lock_guard lock(m_mutex);
    m_roomHost = std::move(host);
    m_roomPort = port;
}

void ServiceWorld::setPullBase(std::string rtmpBase)
{
    std::lock_guard lock(m_mutex);
    m_pullBase = std::move(rtmpBase);
}

std::string ServiceWorld::roomServerHost() const
{
    std::lock_guard lock(m_mutex);
    return m_roomHost;
}

uint16_t ServiceWorld::roomServerPort() const
{
    std::lock_guard lock(m_mutex);
    return m_roomPort;
}

// The room id is ignored and every room shares one stream. The base must end in a slash, as none
// is added here; until a base is set the answer is empty.
std::string ServiceWorld::pullUrl(int64_t) const
{
    std::lock_guard lock(m_mutex);
    return m_pullBase.empty() ? std::string() : m_pullBase + "demo";
}

std::optional<WorldUser> ServiceWorld::accountByPhone(const std::string& phone) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& u : m_users)
        if (!u.phone.empty() && u.phone == phone)
            return u;
    return std::nullopt;
}

// The search and the insertion happen under one lock, so two requests for the same phone cannot
// both get an account. The first one registered gets id 5001 and photo 1 + 5001 % 6 = 4. An empty
// phone is turned down too, since it equals the empty phone of the built-in anchors.
std::optional<WorldUser> ServiceWorld::registerAccount(const std::string& phone, const std::string& sealedPassword)
{
    std::lock_guard lock(m_mutex);
    for (const auto& u : m_users)
        if (u.phone == phone)
            return std::nullopt;
    const int64_t id = m_nextRegistered++;
    // A new account is named after its number until its owner edits the
    // profile, as the service names them.
    WorldUser user{id, "用户" + phone.substr(phone.size() >= 4 ? phone.size() - 4 : 0), uint16_t(1 + id % 6), phone};
    m_users.push_back(user);
    m_balances[id] = kStartBalance;
    m_passwords[id] = sealedPassword;
    return user;
}

bool ServiceWorld::passwordOpens(int64_t userId, const std::string& sealedPassword) const
{
    std::lock_guard lock(m_mutex);
    const auto kept = m_passwords.find(userId);
    // Having no kept password is what tells a built-in account from a registered one; even there
    // an empty password is refused.
    return kept == m_passwords.end() ? !sealedPassword.empty() : kept->second == sealedPassword;
}

// Searches users before viewers, so a user would win if an id were in both.
std::optional<WorldUser> ServiceWorld::user(int64_t id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto* list : {&m_users, &m_viewers})
        for (const auto& u : *list)
            if (u.id == id)
                return u;
    return std::nullopt;
}

// The token depends on the id alone, so it is the same on each call and needs no lock.
std::string ServiceWorld::tokenOf(int64_t userId) const
{
    return "sandbox-token-" + std::to_string(userId);
}

std::vector<WorldRoom> ServiceWorld::rooms() const
{
    std::lock_guard lock(m_mutex);
    return m_rooms;
}

// Gives 2 + 1 + 23 = 26 rooms, which at kHotPageSize fill one page of 20 and a second of 6. The
// other rooms are left out on purpose of being reachable only by id or anchor.
std::vector<WorldRoom> ServiceWorld::listedRooms() const
{
    std::lock_guard lock(m_mutex);
    std::vector<WorldRoom> all = m_rooms;
    all.push_back(m_micRoom);
    all.insert(all.end(), m_listed.begin(), m_listed.end());
    return all;
}

std::vector<WorldUser> ServiceWorld::listedAnchors() const
{
    std::lock_guard lock(m_mutex);
    return m_listedAnchors;
}

// The rooms of the listed anchors are not searched: 81001 gets nothing here although listedRooms()
// shows it.
std::optional<WorldRoom> ServiceWorld::room(int64_t id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& r : m_rooms)
        if (r.id == id)
            return r;
    for (const auto& r : m_otherRooms)
        if (r.id == id)
            return r;
    if (m_micRoom.id == id)
        return m_micRoom;
    return std::nullopt;
}

std::vector<WorldUser> ServiceWorld::viewers() const
{
    std::lock_guard lock(m_mutex);
    return m_viewers;
}

std::vector<WorldGift> ServiceWorld::gifts() const
{
    std::lock_guard lock(m_mutex);
    return m_gifts;
}

std::optional<WorldGift> ServiceWorld::gift(int32_t id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& g : m_gifts)
        if (g.id == id)
            return g;
    return std::nullopt;
}

void ServiceWorld::addGuest(int64_t id, std::string name)
{
    std::lock_guard lock(m_mutex);
    m_users.push_back({id, std::move(name), 0, ""});
    // emplace leaves an existing balance alone, so a guest added again under the same id does not
    // get the start balance back.
    m_balances.emplace(id, kStartBalance);
}

int64_t ServiceWorld::balance(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    return figureOf(m_balances, userId, 0);
}

int64_t ServiceWorld::earnings(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    return figureOf(m_earnings, userId, 0);
}

// An amount of zero or less changes no figure and just answers the current total. With giver 0 the
// total grows but no contribution is noted: 10 from 3001 and then 5 from an unknown giver make
// earnings of 15 and contributions of 10.
int64_t ServiceWorld::creditEarnings(int64_t userId, int64_t amount, int64_t giverId)
{
    std::lock_guard lock(m_mutex);
    int64_t& total = m_earnings[userId];
    if (amount > 0) {
        total += amount;
        if (giverId != 0)
            m_contributions[userId][giverId] += amount;
    }
    return total;
}

std::vector<std::pair<int64_t, int64_t>> ServiceWorld::contributions(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<int64_t, int64_t>> list;
    if (const auto found = m_contributions.find(userId); found != m_contributions.end())
        list.assign(found->second.begin(), found->second.end());
    // The map hands the givers over by rising id and the sort is stable, so equal amounts stay in
    // id order. With 3001 at 10, 3002 at 500 and 3003 at 10, the result is 3002, 3001, 3003.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return list;
}

int32_t ServiceWorld::wealthLevel(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    return figureOf(m_wealthLevels, userId, 1);
}

void ServiceWorld::setWealthLevel(int64_t userId, int32_t level)
{
    std::lock_guard lock(m_mutex);
    // A level below 1 is ignored and the earlier one stays, so wealthLevel never answers less than
    // its default.
    if (level >= 1)
        m_wealthLevels[userId] = level;
}

namespace {

// The balance is a reference into the world's map, so the caller must hold the lock. The cost must
// not be negative, or the spend would add money. Spending the whole balance is allowed: two
// Rockets at 500 take 1000 down to 0, and a Rose after that is refused with the balance still 0.
ServiceWorld::Spend spendFrom(int64_t& balance, int64_t cost)
{
    ServiceWorld::Spend spend;
    spend.balance = balance;
    if (cost > balance) {
        spend.error = "balance too low";
        return spend;
    }
    balance -= cost;
    spend.ok = true;
    spend.balance = balance;
    return spend;
}

} // namespace

ServiceWorld::Spend ServiceWorld::spendOnGift(int64_t userId, int32_t giftId, int32_t count)
{
    std::lock_guard lock(m_mutex);
    Spend spend;
    // operator[] gives a user without a balance an entry of 0, so such a user is refused for lack
    // of money rather than as unknown. Reading it before the checks lets each refusal report the
    // unchanged balance.
    int64_t& balance = m_balances[userId];
    spend.balance = balance;
    const WorldGift* gift = nullptr;
    for (const auto& g : m_gifts)
        if (g.id == giftId)
            gift = &g;
    if (gift == nullptr) {
        spend.error = "no such gift";
        return spend;
    }
    // Keeping the count above zero keeps the cost positive, as spendFrom needs. The product is
    // formed in 64 bits; the dearest spend, 9999 Rockets, costs 4999500.
    if (count <= 0 || count > 9999) {
        spend.error = "bad count";
        return spend;
    }
    return spendFrom(balance, gift->price * count);
}

// A start balance of 1000 pays for 33 lines and leaves 10, which is too little for another.
ServiceWorld::Spend ServiceWorld::spendOnDanmaku(int64_t userId)
{
    std::lock_guard lock(m_mutex);
    return spendFrom(m_balances[userId], kDanmakuPrice);
}

void ServiceWorld::setBalanceObserver(std::function<void(int64_t userId, int64_t balance, int64_t gain)> observer)
{
    std::lock_guard lock(m_mutex);
    m_balanceObserver = std::move(observer);
}

bool ServiceWorld::follows(int64_t userId, int64_t targetId) const
{
    std::lock_guard lock(m_mutex);
    return m_follows.count({userId, targetId}) != 0;
}

void ServiceWorld::setFollow(int64_t userId, int64_t targetId, bool follow)
{
    std::lock_guard lock(m_mutex);
    if (follow)
        m_follows.insert({userId, targetId});
    else
        m_follows.erase({userId, targetId});
}

// The set is ordered by user and then target, so the targets come out by rising id, not in the
// order they were followed.
std::vector<int64_t> ServiceWorld::followList(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    std::vector<int64_t> out;
    for (const auto& [u, t] : m_follows)
        if (u == userId)
            out.push_back(t);
    return out;
}

// For one target the pairs are met by rising follower id, so this list is sorted as well.
std::vector<int64_t> ServiceWorld::fanList(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    std::vector<int64_t> out;
    for (const auto& [u, t] : m_follows)
        if (t == userId)
            out.push_back(u);
    return out;
}

bool ServiceWorld::creditTransaction(const std::string& transactionId, int64_t userId, int64_t amount)
{
    std::lock_guard lock(m_mutex);
    // insert both looks the id up and records it, so a repeated transaction is refused before any
    // money moves. The empty id is tested first and thus never recorded.
    if (transactionId.empty() || !m_credited.insert(transactionId).second)
        return false;
    m_balances[userId] += amount;
    if (m_balanceObserver)
        m_balanceObserver(userId, m_balances[userId], amount);
    return true;
}

// The table is built once, on first use, and never changes, so it is read without the world's
// lock. Ids must match exactly, including case, and the prefixes here do differ in case.
int64_t ServiceWorld::productCredit(const std::string& productId)
{
    // The packages of every channel, and the older tiers (the plain ones and
    // the App Store ones ending in "Ext").
    static const std::map<std::string, int64_t> credits = {
        {"com.brisel.InAppPurchase.one", 8400},     {"com.brisel.InAppPurchase.two", 16800},
        {"com.velmora.live1.one", 8400},            {"com.velmora.live1.two", 16800},
        {"com.velmora.live2.one", 8400},            {"com.velmora.live2.two", 16800},
        {"com.velmora.live3.one1", 8400},           {"com.velmora.live3.two1", 16800},
        {"com.Velmora.InAppPurchase.one", 20000},   {"com.Velmora.InAppPurchase.two", 60000},
        {"com.Velmora.InAppPurchase.three", 100000}, {"com.Velmora.InAppPurchase.four", 200000},
        {"com.Velmora.InAppPurchase.five", 400000}, {"com.Velmora.InAppPurchase.six", 1000000},
        {"com.Velmora.InAppPurchase.oneExt", 24000}, {"com.Velmora.InAppPurchase.twoExt", 80000},
        {"com.Velmora.InAppPurchase.threeExt", 136000}, {"com.Velmora.InAppPurchase.fourExt", 296000},
        {"com.Velmora.InAppPurchase.fiveExt", 496000}, {"com.Velmora.InAppPurchase.sixExt", 1296000},
    };
    auto it = credits.find(productId);
    return it == credits.end() ? 0 : it->second;
}

void ServiceWorld::scriptReceiptVerdicts(std::vector<ReceiptVerdict> verdicts)
{
    std::lock_guard lock(m_mutex);
    // Replaces verdicts still waiting rather than adding to them; an empty list clears the script.
    m_verdicts = std::move(verdicts);
}

int64_t ServiceWorld::orderStamp()
{
    std::lock_guard lock(m_mutex);
    // Raised before it is returned, so the first order gets the member's initial value plus one.
    return ++m_orderStamp;
}

void ServiceWorld::scriptDayTotal(int32_t code, std::string message)
{
    std::lock_guard lock(m_mutex);
    m_dayTotal = {code, std::move(message)};
}

std::pair<int32_t, std::string> ServiceWorld::dayTotal() const
{
    std::lock_guard lock(m_mutex);
    return m_dayTotal;
}

void ServiceWorld::setOnlineVersion(std::string version)
{
    std::lock_guard lock(m_mutex);
    m_onlineVersion = std::move(version);
}

std::string ServiceWorld::onlineVersion() const
{
    std::lock_guard lock(m_mutex);
    return m_onlineVersion;
}

void ServiceWorld::storeAvatar(int64_t userId, int32_t photoNumber, std::string small, std::string big)
{
    std::lock_guard lock(m_mutex);
    // Storing again under the same user and photo number replaces both sizes together.
    m_avatars[{userId, photoNumber}] = {std::move(small), std::move(big)};
}

std::optional<std::string> ServiceWorld::uploadedAvatar(int64_t userId, int32_t photoNumber, bool big) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_avatars.find({userId, photoNumber});
    if (it == m_avatars.end())
        return std::nullopt;
    return big ? it->second.second : it->second.first;
}

void ServiceWorld::scriptOutsideAnswer(const std::string& vendor, std::string answer)
{
    std::lock_guard lock(m_mutex);
    m_outsideAnswers[vendor] = std::move(answer);
}

std::string ServiceWorld::outsideAnswer(const std::string& vendor) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_outsideAnswers.find(vendor);
    return it == m_outsideAnswers.end() ? std::string("ok") : it->second;
}

int64_t ServiceWorld::nextOutsideGrant()
{
    std::lock_guard lock(m_mutex);
    return ++m_outsideGrants;
}

// Serial 1 gives 7919 + 4711 = 12630 and so the code 112630; serial 2 gives 120549. The remainder
// keeps codes between 100000 and 999999, always six digits, and since 7919 shares no factor with
// 900000 none repeats within 900000 requests.
std::string ServiceWorld::issueSmsCode(const std::string& mobile)
{
    std::function<void(const std::string&, const std::string&)> observer;
    std::string code;
    {
        std::lock_guard lock(m_mutex);
        ++m_smsSerial;
        code = std::to_string(100000 + (m_smsSerial * 7919 + 4711) % 900000);
        m_smsCodes[mobile] = code;
        // The observer is copied under the lock and called after it is released, so it may call
        // back into the world, for instance to read smsCode, without locking the mutex twice.
        observer = m_smsObserver;
    }
    if (observer)
        observer(mobile, code);
    return code;
}

void ServiceWorld::setSmsObserver(std::function<void(const std::string& mobile, const std::string& code)> observer)
{
    std::lock_guard lock(m_mutex);
    m_smsObserver = std::move(observer);
}

// Reading a code does not use it up; it stays until the next one issued for the same phone
// replaces it.
std::optional<std::string> ServiceWorld::smsCode(const std::string& mobile) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_smsCodes.find(mobile);
    if (it == m_smsCodes.end())
        return std::nullopt;
    return it->second;
}

// Takes the oldest verdict out as it answers, so each is used once, and the lock keeps two
// receipts from getting the same one.
std::optional<ServiceWorld::ReceiptVerdict> ServiceWorld::nextReceiptVerdict()
{
    std::lock_guard lock(m_mutex);
    if (m_verdicts.empty())
        return std::nullopt;
    ReceiptVerdict verdict = m_verdicts.front();
    m_verdicts.erase(m_verdicts.begin());
    return verdict;
}

} // namespace peers
