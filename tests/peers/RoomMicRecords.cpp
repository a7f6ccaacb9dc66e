/*
 * Reads the requests that hold only a user id and writes the server's mic records: the answer to
 * an apply, the queue, the speakers and the mic list. The queue and speaker list are binary with a
 * one-byte count in front, which limits them to 255 items. The mic list is JSON and has no such
 * limit here.
 */
#include "peers/RoomMicRecords.h"

#include "peers/RoomRecords.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace peers {

std::optional<int64_t> decodeUserOnly(std::span<const uint8_t> record, uint16_t id)
{
    ByteReader r(record);
    // The caller passes the id it expects, so one decoder serves both ApplyMic and StopSpeak.
    if (r.u16() != id)
        return std::nullopt;
    const int64_t userId = r.i64();
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return userId;
}

Bytes encodeApplyMicResult(int64_t userId, int16_t result)
{
    return ByteWriter().u16(rid::ApplyMicResult).i64(userId).i16(result).take();
}

Bytes encodeMicQueue(const std::vector<int64_t>& userIds)
{
    // The count must fit its byte, and the loop must write just as many ids. Of 300 users the
    // first 255 are sent; uncapped, the byte would say 44.
    const size_t count = std::min<size_t>(userIds.size(), 255);
    ByteWriter w;
    w.u16(rid::MicQueue).u8(uint8_t(count));
    for (size_t i = 0; i < count; ++i)
        w.i64(userIds[i]);
    return w.take();
}

Bytes encodeSpeakerList(const std::vector<Speaker>& speakers)
{
    const size_t count = std::min<size_t>(speakers.size(), 255);
    ByteWriter w;
    w.u16(rid::SpeakerList).u8(uint8_t(count));
    for (size_t i = 0; i < count; ++i) {
        const Speaker& s = speakers[i];
        w.i64(s.destinationId).u8(s.micIndex).i64(s.speakerId);
        // A free mic's item is 17 bytes (8 + 1 + 8), without even the two presence bytes; writing
        // them would shift the items that follow.
        if (s.speakerId == 0)
            continue;
        // The presence byte tells the reader whether the audio fields follow; video below works
        // the same way.
        w.u8(s.audio ? 1 : 0);
        if (const auto& a = s.audio)
            w.u8(a->codec).i32(a->sampleRate).u16(a->kbps).u8(a->channels).u8(a->bits).u32(a->channelId);
        w.u8(s.video ? 1 : 0);
        if (const auto& v = s.video)
            w.u8(v->codec).u8(v->frameRate).u16(v->width).u16(v->height).u16(v->bitCount).u32(v->channelId);
    }
    return w.take();
}

Bytes encodeMicList(const std::vector<MicEntry>& mics, int32_t speakerRoom, int32_t speaker, int32_t vipExp)
{
    // Made an array at once so that no mics dump as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const MicEntry& m : mics)
        list.push_back({{"t", m.type},
                        {"m", m.micIndex},
                        {"s", m.supportVideo ? 1 : 0},
                        {"a", {{"c", m.audioCodec}, {"s", m.sampleRate}, {"k", m.audioKbps}, {"b", m.audioBits}}},
                        {"v", {{"c", m.videoCodec}, {"b", m.videoBandwidth}, {"f", m.fps}, {"s", m.sizeType}}},
                        {"ms", m.state},
                        {"u", m.minutes},
                        {"at", m.minutesHigh},
                        {"ai", m.managerId},
                        {"d", m.delay}});
    const nlohmann::json body = {
        {"mn", mics.size()}, {"min", list}, {"sr", speakerRoom}, {"s", speaker}, {"v", vipExp}};
    return encodeJsonRecord(rid::MicListShort, body.dump());
}

} // namespace peers
