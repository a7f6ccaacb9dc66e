/*
 * Cuts incoming bytes into frames on the server's thread, logs each as a record and may answer
 * logins at once; test threads take records from that log and send through the same server. The
 * log does its own locking, so this class's mutex covers just the automatic answer.
 */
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
    // One call may bring several frames or part of one: the loop cuts until NeedMore and leaves
    // the incomplete tail in pending.
    for (;;) {
        MpsFrame frame = unpackMpsFrame(pending);
        if (frame.status == MpsFrame::Status::NeedMore)
            return;
        if (frame.status != MpsFrame::Status::Complete) {
            m_received.addFrameError(connection, toString(frame.status), pending);
            pending.clear();
            return;
        }
        Record record;
        record.connection = connection;
        record.frame.assign(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame.frameLength));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame.frameLength));
        // The first two payload bytes, high byte first: 01 02 gives 0x0102. A shorter payload is
        // logged as type 0.
        record.type = frame.payload.size() >= 2 ? static_cast<uint16_t>(frame.payload[0] << 8 | frame.payload[1]) : 0;
        record.payload = std::move(frame.payload);
        record.at = Clock::now();
        std::optional<AutoAnswer> answer;
        if (record.type == kMpsLoginRequest) {
            // Copied under the lock so that the send below runs without holding it.
            std::lock_guard lock(m_mutex);
            answer = m_autoAnswer;
        }
        // Logged before the answer goes out, so once a client has its automatic answer the login
        // is already in the log.
        m_received.add(std::move(record));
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
    // Taking marks the record as handed out, so repeated calls walk through the matches in arrival
    // order; other types stay available.
    return m_received.take([type](const Record& record) { return record.type == type; }, timeout);
}

std::optional<MpsLogin> PushServerPeer::waitForLogin(Millis timeout)
{
    auto record = waitForRecord(kMpsLoginRequest, timeout);
    if (!record)
        return std::nullopt;
    MpsLogin login = decodeMpsLogin(record->payload);
    // The frame size is checked only after the record decoded well, so a decoding error is not
    // overwritten.
    if (login.ok() && record->frame.size() != kMpsLoginRecordSize + 6)
        login.error = "login frame is " + std::to_string(record->frame.size()) + " bytes, not 44";
    return login;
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
