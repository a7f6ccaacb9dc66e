/*
 * Incoming bytes are cut into deciphered frames on the server's thread and logged as records,
 * which the test's threads take from the log with a timeout and decode. Outgoing records go
 * through encodeWrapper, then frame, which numbers and enciphers the body, and then the loopback
 * server. One mutex guards the sequence counter, text encoding and session key, so their getters
 * hand out copies. runKeyAgreement must succeed once before sendEnveloped can send anything.
 */
#include "peers/RoomServerPeer.h"

#include "peers/PeerText.h"

namespace peers {

// The callback uses m_cipher and m_received and may run as soon as the server's thread is up.
// Members are built in declaration order, so both exist by then because m_server is declared last.
RoomServerPeer::RoomServerPeer()
    : m_server({.accepted = {},
                .received = [this](int connection, Bytes& pending) { received(connection, pending); },
                .closed = {}})
{
}

RoomServerPeer::~RoomServerPeer() = default;

void RoomServerPeer::setTextEncoding(std::string charset)
{
    std::lock_guard lock(m_mutex);
    m_textEncoding = std::move(charset);
}

std::string RoomServerPeer::textEncoding() const
{
    std::lock_guard lock(m_mutex);
    return m_textEncoding;
}

std::optional<std::string> RoomServerPeer::wireText(const std::string& utf8) const
{
    // The temporary string from textEncoding() lives until the call returns, so its c_str() stays
    // valid throughout.
    return convertText(utf8, "UTF-8", textEncoding().c_str());
}

bool RoomServerPeer::sendChat(const ChatLine& line)
{
    // Converts a copy, so the caller's line keeps its UTF-8 texts. One text that fails to convert
    // stops the send before anything reaches the wire.
    ChatLine wire = line;
    for (std::string* text : {&wire.mood, &wire.control, &wire.content}) {
        auto converted = wireText(*text);
        if (!converted)
            return false;
        *text = std::move(*converted);
    }
    return sendRecord(encodeChat(wire));
}

void RoomServerPeer::received(int connection, Bytes& pending)
{
    // One call may bring several frames or only part of one. The loop takes out each complete
    // frame and leaves an unfinished tail in pending.
    for (;;) {
        CrsFrame frame = unpackCrsFrame(m_cipher, pending);
        if (frame.status == CrsFrame::Status::NeedMore)
            return;
        // After a bad frame the start of the next one is unknown, so the whole buffer goes. The
        // error is logged first, while the bytes are still there.
        if (frame.status != CrsFrame::Status::Complete) {
            m_received.addFrameError(connection, toString(frame.status), pending);
            pending.clear();
            return;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(frame.frameLength));
        // Read before the record's bytes are moved into the log entry below.
        const uint16_t id = recordId(frame.record);
        m_received.add(Record{connection, frame.sequence, id, std::move(frame.record), Clock::now()});
    }
}

bool RoomServerPeer::waitForConnection(Millis timeout, int count)
{
    return m_server.waitForConnection(count, timeout);
}

std::optional<RoomServerPeer::Record> RoomServerPeer::waitForRecord(uint16_t id, Millis timeout)
{
    return m_received.take([id](const Record& record) { return record.id == id; }, timeout);
}

std::optional<RoomServerPeer::Record> RoomServerPeer::waitForRecordIf(const std::function<bool(uint16_t)>& accept,
                                                                     Millis timeout)
{
    return m_received.take([&accept](const Record& record) { return accept(record.id); }, timeout);
}

bool RoomServerPeer::waitForRecordCount(uint16_t id, size_t count, Millis timeout)
{
    return m_received.waitForCount([id](const Record& record) { return record.id == id; }, count, timeout);
}

std::vector<RoomServerPeer::Record> RoomServerPeer::records(uint16_t id) const
{
    std::vector<Record> out;
    for (auto& record : m_received.records())
        if (record.id == id)
            out.push_back(std::move(record));
    return out;
}

size_t RoomServerPeer::recordCount(uint16_t id) const
{
    // Counts what records(id) returns, so records already handed out by waitForRecord are
    // included.
    return records(id).size();
}

std::optional<RoomLogin> RoomServerPeer::waitForLogin(Millis timeout)
{
    auto record = waitForRecord(rid::RoomLogin, timeout);
    if (!record)
        return std::nullopt;
    return decodeRoomLogin(record->bytes);
}

std::optional<OwnerLogin> RoomServerPeer::waitForOwnerLogin(Millis timeout)
{
    auto record = waitForRecord(rid::OwnerLogin, timeout);
    if (!record)
        return std::nullopt;
    // Uses the encoding set at the moment of decoding, not the one in force when the record
    // arrived.
    return decodeOwnerLogin(record->bytes, textEncoding().c_str());
}

std::optional<std::string> RoomServerPeer::waitForVisitorLogin(Millis timeout)
{
    auto record = waitForRecord(rid::VisitorLogin, timeout);
    if (!record)
        return std::nullopt;
    return decodeVisitorLogin(record->bytes);
}

// The timeout applies to each of the two waits, so a call given 5 s may take about 10 s. On
// failure the result keeps the values gathered so far, and m_sessionKey keeps what it held before.
RoomServerPeer::KeyAgreement RoomServerPeer::runKeyAgreement(Millis timeout)
{
    KeyAgreement result;
    auto first = waitForRecord(rid::KeyExchange, timeout);
    if (!first) {
        result.error = "no key exchange stage 1 arrived";
        return result;
    }
    auto stage1 = decodeKeyExchange(first->bytes);
    // Both stages share one record id, so the stage field is what tells them apart.
    if (!stage1 || stage1->stage != 1 || stage1->wordCount != 4) {
        result.error = "malformed stage 1: " + toHex(first->bytes);
        return result;
    }
    result.userId = stage1->userId;
    result.modulus = stage1->value;
    ServerKeyAgreement agreement;
    if (auto error = agreement.acceptModulus(stage1->value); !error.empty()) {
        result.error = error;
        return result;
    }
    result.serverValue = agreement.serverValue();
    if (!sendRecord(encodeServerKey(result.serverValue, 1, stage1->userId))) {
        result.error = "could not send 5508";
        return result;
    }
    // The stage 1 record was taken out of the log by the first wait, so this one gets a later
    // record.
    auto second = waitForRecord(rid::KeyExchange, timeout);
    if (!second) {
        result.error = "no key exchange stage 2 arrived";
        return result;
    }
    auto stage2 = decodeKeyExchange(second->bytes);
    if (!stage2 || stage2->stage != 2 || stage2->wordCount != 4) {
        result.error = "malformed stage 2: " + toHex(second->bytes);
        return result;
    }
    if (stage2->userId != stage1->userId) {
        result.error = "stage 2 user id " + std::to_string(stage2->userId) + " differs from stage 1's "
                       + std::to_string(stage1->userId);
        return result;
    }
    result.clientValue = stage2->value;
    if (auto error = agreement.acceptClientValue(stage2->value); !error.empty()) {
        result.error = error;
        return result;
    }
    result.key = agreement.key();
    // Locked only here, because sendRecord above takes the same non-recursive mutex in frame() and
    // would deadlock if it were already held.
    std::lock_guard lock(m_mutex);
    m_sessionKey = result.key;
    return result;
}

Bytes RoomServerPeer::sessionKey() const
{
    std::lock_guard lock(m_mutex);
    return m_sessionKey;
}

bool RoomServerPeer::sendEnveloped(std::span<const uint8_t> inner)
{
    // Works on a copy, so the lock is not held while enciphering and sending.
    Bytes key = sessionKey();
    if (key.empty())
        return false;
    return sendRecord(encodeEnvelope(key, inner));
}

bool RoomServerPeer::sendRecord(std::span<const uint8_t> record, int32_t wrapperValue)
{
    return sendBody(encodeWrapper(record, wrapperValue));
}

Bytes RoomServerPeer::frame(std::span<const uint8_t> body)
{
    uint16_t sequence;
    {
        std::lock_guard lock(m_mutex);
        // Each call uses up a number, even when a test only wants the frame and never sends it.
        // The counter wraps from 65535 to 0.
        sequence = m_sequence++;
    }
    return packCrsFrame(m_cipher, body, sequence);
}

bool RoomServerPeer::sendBody(std::span<const uint8_t> body)
{
    return m_server.send(frame(body));
}

} // namespace peers
