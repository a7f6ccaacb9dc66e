# Decoders met on the way in that the other targets do not reach.
# The kernel socket's cutting of received bytes into frames: its receive
# cache holds 13241 bytes.
velmora_fuzzer(socket_reassembly SOURCES SocketReassemblyFuzzer.cpp DEPS RoomKernel MAX_LEN 16384)
# The downloaded illegal-word list and the matching of chat lines against it.
velmora_fuzzer(word_list SOURCES WordListFuzzer.cpp DEPS RoomKernel MAX_LEN 65536)
# Items built from web replies: gift catalogue, room details, recharge
# records, recommended rooms, room-list XML.
velmora_fuzzer(json_items SOURCES JsonItemsFuzzer.cpp DEPS web_api model foundation platform RoomKernel MAX_LEN 65536)
# A whole HTTP reply (status line, headers, body) as a server may send it.
velmora_fuzzer(http_reply SOURCES HttpReplyFuzzer.cpp DEPS platform MAX_LEN 32768)
# Face codes in chat lines and the receipt's Base64; a chat line is cut to
# 1024 bytes on the wire.
velmora_fuzzer(chat_faces SOURCES ChatFacesFuzzer.cpp DEPS model foundation platform RoomKernel MAX_LEN 4096)
