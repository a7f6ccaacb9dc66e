# Decoders of the platform layer and the shared helpers.
# Settings and credentials files, keyed archives: a few KiB in practice.
velmora_fuzzer(property_list SOURCES PropertyListFuzzer.cpp DEPS platform MAX_LEN 65536)
# JSON replies, XML, strings files and text conversion.
velmora_fuzzer(text SOURCES TextFuzzer.cpp DEPS platform foundation MAX_LEN 65536)
# Images from the image hosts.
velmora_fuzzer(png SOURCES PngFuzzer.cpp DEPS platform MAX_LEN 262144)
