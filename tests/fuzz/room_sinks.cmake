# Room-server records and pushed messages through the kernel's decoders into
# the room service's own sinks and room client. The largest frame the kernel
# accepts is 64 KiB.
velmora_fuzzer(room_sinks SOURCES RoomSinksFuzzer.cpp DEPS room_service RoomKernel model foundation platform MAX_LEN 65536)
