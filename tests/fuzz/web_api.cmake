# Reply bytes of the web services: the HTTP core's readers.
velmora_fuzzer(web_reply SOURCES WebReplyFuzzer.cpp DEPS foundation platform RoomKernel MAX_LEN 16384)
