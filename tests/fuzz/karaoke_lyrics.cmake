# Lyric files (".rar" images, and plain texts the target enciphers itself so
# that the XML behind the cipher is reached), time-tagged lyric text and lyric
# XML. Lyric files are some tens of KiB; the document is held to 100,000 bytes.
velmora_fuzzer(lyric_file SOURCES LyricFileFuzzer.cpp DEPS karaoke MAX_LEN 131072)
velmora_fuzzer(lrc_text SOURCES LrcTextFuzzer.cpp DEPS karaoke MAX_LEN 65536)
velmora_fuzzer(lyric_xml SOURCES LyricXmlFuzzer.cpp DEPS karaoke MAX_LEN 65536)
