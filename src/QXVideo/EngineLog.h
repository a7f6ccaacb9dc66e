// The co-host engine's diagnostic lines ("CClass::Method text"). They go to
// standard output unless the host hands the engine a sink (tests do, to read
// them back). Any thread may log; a line is never split between threads.
#pragma once

#include <functional>
#include <string>

namespace cohost {

void EngineLog(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));

// A line written for every datagram (what arrived and from whom). Dropped
// before it is formatted unless detail lines are on: on in a development
// build, off in a release build (NDEBUG), where tens of thousands of
// datagrams a second would spend more on their lines than on themselves.
void EngineLogDetail(const char* apFormat, ...) __attribute__((format(printf, 1, 2)));
void SetEngineLogDetail(bool abOn);
bool EngineLogDetailOn();

// The sink receives each line without its trailing newline. An empty sink
// restores standard output.
using EngineLogSink = std::function<void(const std::string&)>;
void SetEngineLogSink(EngineLogSink aSink);

// A stream URL fit for a log line: its query and its last path segment (the
// stream key) masked, "rtmp://host/app/***".
std::string RedactRtmpUrl(const char* apUrl);

} // namespace cohost
