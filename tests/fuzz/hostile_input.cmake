# Outside input meant to hurt: forged picture headers, pages nested past any
# reader's stack, replies of any shape.
# Pictures of every kind the loader reads; a frame's rows can be large.
velmora_fuzzer(picture_loader SOURCES PictureLoaderFuzzer.cpp DEPS platform MAX_LEN 65536)
# Pages shown in the web view. Units stay small, so that each run is short
# enough to explore: the time goes to litehtml parsing, styling and laying
# out the elements the page budget lets through, about in step with the
# unit's size (units of 4 KiB ran 14 a second on a loaded machine, of 1 KiB
# 41, covering as much). Every bound is still reached within 1 KiB: nesting
# past the depth budget (<q> and a <ul> after every 32 of them: about 800
# bytes), tables in tables, and the element budget through them; the page
# budget's bounds at full size are unit-tested.
velmora_fuzzer(web_page SOURCES WebPageFuzzer.cpp DEPS platform MAX_LEN 1024)
# Replies read through the bounded reader and the checked field readers.
velmora_fuzzer(json_reader SOURCES JsonReaderFuzzer.cpp DEPS web_api model foundation platform RoomKernel MAX_LEN 16384)
