# The HTML fragments of room broadcasts and loudspeaker lines, as the room
# service reads them (libxml2's HTML parser, XPath, the flattened text).
velmora_fuzzer(room_html SOURCES RoomHtmlFuzzer.cpp DEPS room_service MAX_LEN 4096)
