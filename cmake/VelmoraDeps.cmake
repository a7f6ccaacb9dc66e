# Debian libraries, found once for the whole tree. Targets are global so any
# subsystem folder can link them.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Iconv REQUIRED)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET GLOBAL libcjson)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET GLOBAL libplist-2.0)
find_package(PNG REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
find_package(Freetype REQUIRED)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET GLOBAL fontconfig)
# Media: FFmpeg (libx264 and AAC through libavcodec), libavdevice, libswscale, librtmp.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavcodec libavformat libavdevice libavutil libswscale libswresample)
pkg_check_modules(LIBRTMP REQUIRED IMPORTED_TARGET GLOBAL librtmp)
# The viewers' player's sound: PulseAudio's simple playback API.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET GLOBAL libpulse-simple)
# UI kit: cairo drawing and Pango text.
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET GLOBAL pangocairo pangofc cairo)
# Pictures (JPEG and GIF frames) and web pages.
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(litehtml CONFIG REQUIRED)
# litehtml's own HTML parser, which the web page also asks what an attribute
# it caps reads as.
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET GLOBAL gumbo)
# The desktop window: SDL2 over X11.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET GLOBAL sdl2 x11)
# The karaoke voice analyzer's real FFT (single precision).
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET GLOBAL fftw3f)
