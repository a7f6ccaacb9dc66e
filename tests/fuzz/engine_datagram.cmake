# Every datagram kind the co-host engine's transfer receives (the receive
# limit is 1152 bytes).
velmora_fuzzer(engine_datagram SOURCES EngineDatagramFuzzer.cpp DEPS QXVideo MAX_LEN 1200)
