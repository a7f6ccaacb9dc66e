/*
 * Plays a file by refilling buffers: the queue hands back an emptied buffer, and fillBuffer reads
 * the next packets into it and enqueues it again. A fresh start and a seek both go through
 * primeAndStart, which resets the shared position fields and fills the buffers before the queue
 * starts; a resume only starts the queue again. The end comes in two steps: endOfSource records
 * that no more packets will be read, and isRunningProc turns that into mDone when the queue stops.
 * openFile must have set up the queue before playing or seeking has any effect.
 */
#include "karaoke/player/CCAudio.h"

#include "karaoke/player/CAXException.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

using namespace platform;

CCAudio::~CCAudio()
{
    disposeQueue(true);
}

// Worked case: 44100 Hz, 1024 frames per packet, 768-byte packets and 0.05 s come to 1653 bytes,
// which the floor raises to 16384.
uint32_t CCAudio::BufferBytesForTime(const AudioStreamFormat& format, uint32_t maxPacketSize, double seconds,
                                     uint32_t maxBufferSize)
{
    static constexpr uint32_t minBufferSize = 0x4000;
    uint32_t size;
    if (format.framesPerPacket)
        size = uint32_t(maxPacketSize * (format.sampleRate / format.framesPerPacket * seconds));
    else
        size = std::max(maxBufferSize, maxPacketSize);
    // The cap needs both tests: with no fixed frames per packet and a 70000-byte largest packet,
    // the size is 70000 and must stay so, or that packet would not fit.
    if (size > maxBufferSize && size > maxPacketSize)
        size = maxBufferSize;
    else if (size < minBufferSize)
        size = minBufferSize;
    return size;
}

void CCAudio::CalculateBytesForTime(const AudioStreamFormat& format, uint32_t maxPacketSize, double seconds,
                                    uint32_t* outBufferSize, uint32_t* outNumPackets)
{
    const uint32_t size = BufferBytesForTime(format, maxPacketSize, seconds, 0x10000);
    *outBufferSize = size;
    uint32_t packets = maxPacketSize ? size / maxPacketSize : 0;
    // The byte size has a floor that holds seconds of a low bit rate; a
    // buffer must stay the given time, or "done" and every seek would wait
    // on that much sound queued ahead.
    if (format.framesPerPacket && packets > 0) {
        const double forTime = std::ceil(format.sampleRate / format.framesPerPacket * seconds);
        // In the case of 768-byte packets above, 21 would fit in 16384 bytes but 0.05 s needs only
        // 3, so 3 are read. The lower bound of 1 keeps a very short time from asking for no
        // packets, which fillBuffer would take for the end of the file.
        packets = std::clamp<uint32_t>(uint32_t(forTime), 1, packets);
    }
    *outNumPackets = packets;
}

void CCAudio::openFile(const std::string& path)
{
    // While a path is kept, the argument is ignored and only the queue is built again, from the
    // file already open; startQueue relies on this after disposeQueue(false). To change songs,
    // call disposeQueue(true) first.
    if (!mFilePath) {
        std::error_code ec;
        if (path.empty() || std::filesystem::is_directory(path, ec)) {
            VLOG_WARN("can't parse file path");
            return;
        }
        try {
            XThrowIfError(AudioFile::open(path, mAudioFile), "can't open file");
            const auto formats = mAudioFile->formatList();
            VLOG_DEBUG("This file has a %d layered data format:", int(formats.size()));
            for (const auto& f : formats)
                VLOG_DEBUG("AudioStreamBasicDescription: %s", describeAudioFormat(f).c_str());
            VLOG_DEBUG("Returning AudioFormatListItem at index %d.", 0);
            mDataFormat = formats.front();
            VLOG_DEBUG("File format: AudioStreamBasicDescription: %s", describeAudioFormat(mDataFormat).c_str());
        } catch (const CAXException& e) {
            e.Log();
            return;
        }
        // Kept only once the file has opened and its format is known, so a failed open leaves the
        // next call free to try again.
        mFilePath = path;
    }
    setupQueue();
}

void CCAudio::setupQueue()
{
    // A step that throws after the queue was made leaves mQueue set while mIsInitialized has not
    // been raised. That is why startQueue and seekTo test both.
    try {
        XThrowIfError(AudioQueue::newOutput(mDataFormat,
                                            [this](AudioQueue& q, AudioQueueBuffer* b) { fillBuffer(q, b); }, mQueue),
                      "AudioQueueNew failed");
        const uint32_t maxPacketSize = mAudioFile->maximumPacketSize();
        if (maxPacketSize == 0)
            XThrowIfError(kAudioUnspecifiedError, "couldn't get file's max packet size");
        CalculateBytesForTime(mDataFormat, maxPacketSize, 0.05, &mBufferByteSize, &mNumPacketsToRead);
        if (!mAudioFile->magicCookie().empty())
            XThrowIfError(mQueue->setMagicCookie(mAudioFile->magicCookie()), "set cookie on queue");
        if (const auto& layout = mAudioFile->channelLayout())
            XThrowIfError(mQueue->setChannelLayout(*layout), "set channel layout on queue");
        XThrowIfError(mQueue->addRunningListener([this](AudioQueue& q) { isRunningProc(this, q); }),
                      "adding property listener");
        XThrowIfError(mQueue->setHardwareCodecPolicy(3), "AudioQueueSetProperty failed, disable hardware codec");
        const bool variable = mDataFormat.hasVariablePackets();
        // Packets of varying size need room for their descriptions in each buffer, since
        // fillBuffer has readPackets write them there.
        for (auto& buffer : mBuffers)
            XThrowIfError(variable ? mQueue->allocateBufferWithPacketDescriptions(mBufferByteSize, mNumPacketsToRead,
                                                                                  buffer)
                                   : mQueue->allocateBuffer(mBufferByteSize, buffer),
                          "AudioQueueAllocateBuffer failed");
        XThrowIfError(mQueue->setVolume(1.0f), "set queue volume");
        mIsInitialized = true;
    } catch (const CAXException& e) {
        e.Log();
    }
}

void CCAudio::endOfSource()
{
    // Set before the stop, so that buffers handed back while the queue drains are not refilled,
    // and isRunningProc can tell this end from a user's stop.
    mSourceEnded = true;
    if (mQueue)
        mQueue->stop(false);
}

void CCAudio::fillBuffer(AudioQueue& queue, AudioQueueBuffer* buffer)
{
    // Returning without enqueuing takes the buffer out of circulation.
    if (mSourceEnded || !mAudioFile)
        return;
    uint32_t numBytes = 0;
    // Goes in as the number of packets wanted and comes back as the number read; 0 with a good
    // status means the end of the file.
    uint32_t numPackets = mNumPacketsToRead;
    const bool variable = mDataFormat.hasVariablePackets();
    const AudioStatus status =
        mAudioFile->readPackets(mCurrentPacket, numPackets, buffer->audioData.data(), buffer->audioDataBytesCapacity,
                                numBytes, variable ? buffer->packetDescriptions.data() : nullptr);
    if (status != kAudioOK) {
        VLOG_WARN("AudioFileReadPackets failed: %ld", long(status));
        endOfSource();
        return;
    }
    if (numPackets == 0) {
        endOfSource();
        return;
    }
    buffer->audioDataByteSize = numBytes;
    buffer->packetDescriptionCount = variable ? numPackets : 0;
    const uint32_t trim = uint32_t(std::clamp<int64_t>(mTrimFrames, 0, UINT32_MAX));
    if (const AudioStatus e = queue.enqueueBufferWithParameters(buffer, trim); e != kAudioOK) {
        CAXException("AudioQueueEnqueueBuffer failed", e).Log();
        endOfSource();
        return;
    }
    // The position advances and the trim is cleared only after the buffer was accepted. The trim
    // belongs to the first buffer after a seek; left in place, it would cut sound from the
    // following ones too.
    mCurrentPacket += numPackets;
    mTrimFrames = 0;
}

void CCAudio::isRunningProc(CCAudio* player, AudioQueue& queue)
{
    uint32_t running = 0;
    if (queue.isRunning(running) != kAudioOK)
        return;
    // Done once the queue has played the file's last sample, not when the
    // last packet was read: the lyrics follow the sound to its end.
    if (!running && player->mIsRunning && player->mSourceEnded)
        player->mDone = true;
    // Written after the mDone test, which needs the old value: when pauseQueue or stopQueue has
    // already put 0 here, a stopped queue does not count as the end of the song.
    player->mIsRunning = running;
    if (!running)
        NotificationCenter::defaultCenter().post(kPlayQueueStop);
}

void CCAudio::primeAndStart(int64_t packet, int32_t seekOffset, int64_t trimFrames)
{
    // A queue that has played keeps its timeline while paused; starting
    // over needs a fresh one.
    mQueue->stop(true);
    // These fields are set between the stop and the filling: a callback made during the stop
    // cannot leave mDone raised, and fillBuffer already reads mSourceEnded, mCurrentPacket and
    // mTrimFrames.
    mDone = false;
    mSourceEnded = false;
    mCurrentPacket = packet;
    mSeekOffset = seekOffset;
    mTrimFrames = trimFrames;
    mLastTimeMs = 0;
    for (auto* buffer : mBuffers)
        fillBuffer(*mQueue, buffer);
    mIsRunning = 1;
    if (const AudioStatus e = mQueue->start(); e != kAudioOK)
        CAXException("AudioQueueStart failed", e).Log();
}

void CCAudio::startQueue(bool resume)
{
    if (!mQueue && mFilePath)
        openFile(*mFilePath);
    if (!mQueue || !mIsInitialized)
        return;
    if (!resume) {
        primeAndStart(0, 0, 0);
        return;
    }
    // A resume keeps the packet position, the seek offset and the buffers already enqueued, so
    // nothing is filled here.
    mDone = false;
    mIsRunning = 1;
    if (const AudioStatus e = mQueue->start(); e != kAudioOK)
        CAXException("AudioQueueStart failed", e).Log();
}

void CCAudio::stopQueue()
{
    // No queue (no song loaded, or one that could not be read): nothing
    // plays, so there is nothing to stop. Leaving a room stops whatever is
    // there.
    if (!mQueue) {
        mIsRunning = 0;
        return;
    }
    if (mQueue->stop(true) != kAudioOK) {
        VLOG_WARN("ERROR STOPPING QUEUE!");
        return;
    }
    mIsRunning = 0;
}

void CCAudio::pauseQueue()
{
    if (mQueue && mQueue->pause() == kAudioOK)
        mIsRunning = 0;
}

void CCAudio::seekTo(int32_t milliseconds)
{
    if (!mQueue || !mIsInitialized || !mAudioFile)
        return;
    milliseconds = std::max(0, milliseconds);
    // Decoding starts a little before the packet that holds the time and
    // drops what comes before it, so that playing resumes at the very sample.
    int64_t packet = 0;
    int64_t before = 0;
    // Gives the packet to start from and the number of decoded frames to drop, which fillBuffer
    // passes on as the trim.
    mAudioFile->decodeStartForTime(milliseconds / 1000.0, packet, before);
    primeAndStart(packet, milliseconds, before);
}

double CCAudio::getCurrentTime()
{
    double sampleTime = 0;
    // If the queue cannot tell its time, the last known position is returned instead of a jump to
    // 0. After a seek to 30000 ms, 44100 samples played at 44100 Hz give 1000 + 30000 = 31000.
    if (mQueue && mDataFormat.sampleRate > 0 && mQueue->getCurrentTime(sampleTime) == kAudioOK)
        mLastTimeMs = sampleTime / mDataFormat.sampleRate * 1000;
    return mLastTimeMs + mSeekOffset;
}

int32_t CCAudio::getDuration()
{
    // The file's, whatever its queue is doing: a progress bar divides by it
    // before the song starts, while it is paused and once it has ended.
    if (!mAudioFile)
        return 0;
    double seconds = 0;
    if (mAudioFile->estimatedDuration(seconds) != kAudioOK) {
        VLOG_WARN("****CCAudio getDuration error!");
        return -1;
    }
    // Cuts to whole seconds before scaling: 215.8 s gives 215000.
    return int32_t(seconds) * 1000;
}

void CCAudio::setVolume(float amplitude)
{
    // Remembered even without a queue, so getVolume answers with the last setting.
    mVolume = amplitude;
    if (!mQueue)
        return;
    try {
        XThrowIfError(mQueue->setVolume(amplitude), "set queue volume");
    } catch (const CAXException& e) {
        e.Log();
    }
}

void CCAudio::disposeQueue(bool closeFile)
{
    if (mQueue) {
        // The listener captures this object, so it is removed before the queue goes; tearing the
        // queue down must not call back into a player that may be in its destructor.
        mQueue->removeRunningListener();
        mQueue.reset();
    }
    // The buffers came from the queue just destroyed, so the pointers must not outlive it.
    for (auto& buffer : mBuffers)
        buffer = nullptr;
    if (closeFile) {
        mAudioFile.reset();
        mFilePath.reset();
    }
    mIsInitialized = false;
}
