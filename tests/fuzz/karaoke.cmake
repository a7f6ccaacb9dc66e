# Karaoke song files (".mdm"): downloaded with the accompaniments, a few KiB to
# some tens of KiB.
velmora_fuzzer(song_file SOURCES SongFileFuzzer.cpp DEPS karaoke MAX_LEN 65536)
# Song search replies: Base64 of AES-256-CBC of a JSON page of at most 30 songs,
# a few KiB.
velmora_fuzzer(song_search SOURCES SongSearchFuzzer.cpp DEPS karaoke MAX_LEN 16384)
