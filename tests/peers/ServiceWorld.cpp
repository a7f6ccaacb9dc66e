#include "peers/ServiceWorld.h"

namespace peers {

ServiceWorld::ServiceWorld()
{
    m_users = {
        {kAccountId, "Sandbox user", 3, kAccountPhone},
        {2001, "Anchor Lin", 1, ""},
        {2002, "Anchor Mei", 2, ""},
    };
    m_viewers = {
        {3001, "Ava", 1, ""}, {3002, "Bo", 2, ""},  {3003, "Chen", 3, ""},
        {3004, "Dee", 4, ""}, {3005, "Eli", 5, ""}, {3006, "Fay", 6, ""},
    };
    m_rooms = {
        {80001, 2001, "Evening songs", 128},
        {80002, 2002, "Morning chat", 64},
    };
    m_gifts = {
        {1, "Rose", 1},
        {2, "Heart", 10},
        {3, "Rocket", 500},
    };
    m_balances[kAccountId] = kStartBalance;
    m_follows.insert({kAccountId, 2002});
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

std::optional<WorldUser> ServiceWorld::user(int64_t id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto* list : {&m_users, &m_viewers})
        for (const auto& u : *list)
            if (u.id == id)
                return u;
    return std::nullopt;
}

std::string ServiceWorld::tokenOf(int64_t userId) const
{
    return "sandbox-token-" + std::to_string(userId);
}

std::vector<WorldRoom> ServiceWorld::rooms() const
{
    std::lock_guard lock(m_mutex);
    return m_rooms;
}

std::optional<WorldRoom> ServiceWorld::room(int64_t id) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& r : m_rooms)
        if (r.id == id)
            return r;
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
    m_balances.emplace(id, kStartBalance);
}

int64_t ServiceWorld::balance(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_balances.find(userId);
    return it == m_balances.end() ? 0 : it->second;
}

ServiceWorld::Spend ServiceWorld::spendOnGift(int64_t userId, int32_t giftId, int32_t count)
{
    std::lock_guard lock(m_mutex);
    Spend spend;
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
    if (count <= 0 || count > 9999) {
        spend.error = "bad count";
        return spend;
    }
    const int64_t cost = gift->price * count;
    if (cost > balance) {
        spend.error = "balance too low";
        return spend;
    }
    balance -= cost;
    spend.ok = true;
    spend.balance = balance;
    return spend;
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

std::vector<int64_t> ServiceWorld::followList(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    std::vector<int64_t> out;
    for (const auto& [u, t] : m_follows)
        if (u == userId)
            out.push_back(t);
    return out;
}

std::vector<int64_t> ServiceWorld::fanList(int64_t userId) const
{
    std::lock_guard lock(m_mutex);
    std::vector<int64_t> out;
    for (const auto& [u, t] : m_follows)
        if (t == userId)
            out.push_back(u);
    return out;
}

} // namespace peers
