# Reply bytes of the web services: the HTTP core's readers.
velmora_fuzzer(web_reply SOURCES WebReplyFuzzer.cpp DEPS web_api model foundation platform RoomKernel MAX_LEN 16384)
# The older services' replies read by the web core's handlers, and the push
# message's XML; lists of a few hundred entries.
velmora_fuzzer(older_replies SOURCES OlderRepliesFuzzer.cpp DEPS web_api model foundation platform RoomKernel MAX_LEN 16384)
velmora_fuzzer(push_message SOURCES PushMessageFuzzer.cpp DEPS model foundation platform MAX_LEN 4096)
# URLs the outside-login libraries' applications open in ours.
velmora_fuzzer(outside_login_url SOURCES OutsideLoginUrlFuzzer.cpp DEPS platform MAX_LEN 4096)
# The popular anchors' answer (GB text, a list of a few hundred anchors) and
# the device token the client keeps.
velmora_fuzzer(popular_anchors SOURCES PopularAnchorsFuzzer.cpp DEPS web_api model foundation platform RoomKernel MAX_LEN 16384)
