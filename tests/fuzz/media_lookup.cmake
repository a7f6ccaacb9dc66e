# The mic media service's outside texts: media-server lookup replies
# ("crshall=" groups), room information replies (key=value lines) and the mic
# configuration text the engine parses.
velmora_fuzzer(media_lookup SOURCES MediaLookupFuzzer.cpp DEPS media_service MAX_LEN 4096)
