// What the FFmpeg encoders of the capture session share: making and freeing
// an encoder's context, frame and packet, and FFmpeg's error texts. Called by
// the encoder's owner thread.
#pragma once

#include <string>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform::encoder_objects {

// Also quiets FFmpeg's info lines once (the encoders' statistics on closing
// are noise in our log; warnings stay). False, with `error`, when an object
// cannot be made; the caller frees what was made.
bool allocate(const AVCodec* codec, AVCodecContext*& context, AVFrame*& frame, AVPacket*& packet, std::string& error);
void release(AVCodecContext*& context, AVFrame*& frame, AVPacket*& packet);
std::string errorText(int code);

} // namespace platform::encoder_objects
