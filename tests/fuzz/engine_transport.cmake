# The co-host engine's transport decoders: relay tunnel frames and records,
# SOCKS5 replies and relay datagrams, HTTP proxy replies (a tunnel frame may
# be up to 64 KiB).
velmora_fuzzer(engine_transport SOURCES EngineTransportFuzzer.cpp DEPS QXVideo MAX_LEN 65600)
