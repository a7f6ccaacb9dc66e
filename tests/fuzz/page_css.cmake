# The style a page gives the web view: style sheets and style attributes,
# custom properties and their references. Pages are cut at 512 KiB; a few
# KiB of style reach every shape.
velmora_fuzzer(page_css SOURCES PageCssFuzzer.cpp DEPS platform MAX_LEN 16384)
