# Outside input meant to hurt: forged picture headers, pages nested past any
# reader's stack, replies of any shape.
# Pictures of every kind the loader reads; a frame's rows can be large.
velmora_fuzzer(picture_loader SOURCES PictureLoaderFuzzer.cpp DEPS platform MAX_LEN 65536)
# Pages shown in the web view; deep nesting takes a few tens of KiB.
velmora_fuzzer(web_page SOURCES WebPageFuzzer.cpp DEPS platform MAX_LEN 131072)
# Replies read through the bounded reader and the checked field readers.
velmora_fuzzer(json_reader SOURCES JsonReaderFuzzer.cpp DEPS web_api model foundation platform RoomKernel MAX_LEN 16384)
