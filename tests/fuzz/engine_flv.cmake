# The co-host engine's RTMP pull: FLV byte streams cut at any point (tags,
# AVC and AAC sequence headers), the AVC configuration record alone, and AAC
# frames with and without the engine's private header.
velmora_fuzzer(engine_flv SOURCES EngineFlvFuzzer.cpp DEPS QXVideo MAX_LEN 65536)

# The co-host engine's H.264 decoder: a mic's access units, a few kilobytes
# each, a handful to an input.
velmora_fuzzer(engine_h264 SOURCES EngineH264Fuzzer.cpp DEPS QXVideo MAX_LEN 65536)
