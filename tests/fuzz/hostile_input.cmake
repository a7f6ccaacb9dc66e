# Outside input meant to hurt: forged picture headers, pages nested past any
# reader's stack, replies of any shape.
# Pictures of every kind the loader reads; a frame's rows can be large.
velmora_fuzzer(picture_loader SOURCES PictureLoaderFuzzer.cpp DEPS platform MAX_LEN 65536)
# Pages shown in the web view. Units stay small, so that each run's layout
# is short enough to explore (a unit of 128 KiB ran three a second): nesting
# past every budget takes a couple of KiB (257 <div> are 1.3 KB), and the
# page budget's bounds at full size are unit-tested.
velmora_fuzzer(web_page SOURCES WebPageFuzzer.cpp DEPS platform MAX_LEN 4096)
# Replies read through the bounded reader and the checked field readers.
velmora_fuzzer(json_reader SOURCES JsonReaderFuzzer.cpp DEPS web_api model foundation platform RoomKernel MAX_LEN 16384)
