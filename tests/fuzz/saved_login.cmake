# The saved login file read back at launch.
velmora_fuzzer(saved_login SOURCES SavedLoginFuzzer.cpp DEPS web_api model foundation platform RoomKernel MAX_LEN 16384)
