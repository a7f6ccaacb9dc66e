# Reply bytes of the web services: the HTTP core's readers.
velmora_fuzzer(web_reply SOURCES WebReplyFuzzer.cpp DEPS web_api model foundation platform RoomKernel MAX_LEN 16384)
