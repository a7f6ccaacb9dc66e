# XML from outside read by each of its readers, and a toast's text cut and
# laid out. Service answers and lyric documents are some tens of KiB.
velmora_fuzzer(outside_xml SOURCES OutsideXmlFuzzer.cpp DEPS karaoke platform MAX_LEN 65536)
velmora_fuzzer(toast_text SOURCES ToastTextFuzzer.cpp DEPS platform MAX_LEN 16384)
