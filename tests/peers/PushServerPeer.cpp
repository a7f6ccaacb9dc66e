#include "peers/PushServerPeer.h"

namespace peers {

PushServerPeer::PushServerPeer()
    : m_server({.accepted = {},
                .received = [this](int connection, Bytes& pending) { received(connection, pending); },
                .closed = {}})
{
}

PushServerPeer::~PushServerPeer() = default;

void PushServerPeer::received(int connection, Bytes& pending)
{
    for (;;) {
        MpsFrame frame = unpackMpsFrame(pending);
        if (frame.status == MpsFrame::Status::NeedMore)
            return;
        if (frame.status != MpsFrame::Status::Complete) {
            std::lock_guard lock(m_mutex);
            m_frameErrors.push_back("connection " + std::to_string(connection) + ": " + toString(frame.status)
                                    + " in " + toHex(std::span(pending).first(std::min<size_t>(pending.size(), 32))));
            pending.clear();
            m_arrived.notify_all();
            return;
        }
        Record record;
        record.connection = connection;
        record.frame.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame.frameLength));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame.frameLength));
        record.type = frame.payload.size() >= 2 ? static_cast<uint16_t>(frame.payload[0] << 8 | frame.payload[1]) : 0;
        record.payload = std::move(frame.payload);
        record.at = Clock::now();
        std::optional<AutoAnswer> answer;
        {
            std::lock_guard lock(m_mutex);
            if (record.type == kMpsLoginRequest)
                answer = m_autoAnswer;
            m_records.push_back(std::move(record));
            m_taken.push_back(false);
        }
        m_arrived.notify_all();
        if (answer)
            m_server.send(packMpsFrame(encodeMpsLoginAnswer(answer->result, answer->text)));
    }
}

bool PushServerPeer::waitForConnection(Millis timeout, int count)
{
    return m_server.waitForConnection(count, timeout);
}

std::optional<PushServerPeer::Record> PushServerPeer::waitForRecord(uint16_t type, Millis timeout)
{
    std::unique_lock lock(m_mutex);
    std::optional<Record> found;
    m_arrived.wait_for(lock, timeout, [&] {
        for (size_t i = 0; i < m_records.size(); ++i) {
            if (!m_taken[i] && m_records[i].type == type) {
                m_taken[i] = true;
                found = m_records[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::optional<MpsLogin> PushServerPeer::waitForLogin(Millis timeout)
{
    auto record = waitForRecord(kMpsLoginRequest, timeout);
    if (!record)
        return std::nullopt;
    MpsLogin login = decodeMpsLogin(record->payload);
    if (login.ok() && record->frame.size() != kMpsLoginRecordSize + 6)
        login.error = "login frame is " + std::to_string(record->frame.size()) + " bytes, not 44";
    return login;
}

std::vector<PushServerPeer::Record> PushServerPeer::records() const
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

bool PushServerPeer::waitForFrameErrors(size_t count, Millis timeout)
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] { return m_frameErrors.size() >= count; });
}

std::vector<std::string> PushServerPeer::frameErrors() const
{
    std::lock_guard lock(m_mutex);
    return m_frameErrors;
}

bool PushServerPeer::sendLoginAnswer(uint16_t result, std::span<const uint8_t> text)
{
    return sendPayload(encodeMpsLoginAnswer(result, text));
}

bool PushServerPeer::sendRedirect(const PushServerPeer& target, Order portOrder)
{
    return sendRedirect(target.host(), target.port(), portOrder);
}

bool PushServerPeer::sendRedirect(std::string_view ipv4, uint16_t port, Order portOrder)
{
    return sendLoginAnswer(1, mpsRedirectText(ipv4, port, portOrder));
}

bool PushServerPeer::pushMessage(uint8_t textType, std::span<const uint8_t> text)
{
    return sendPayload(encodeMpsPushMessage(textType, text));
}

void PushServerPeer::setAutoAnswer(std::optional<AutoAnswer> answer)
{
    std::lock_guard lock(m_mutex);
    m_autoAnswer = std::move(answer);
}

} // namespace peers
