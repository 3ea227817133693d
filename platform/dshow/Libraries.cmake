# Movies decode through FFmpeg: containers, codecs, pixel and sample conversion.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
target_link_libraries(platform PUBLIC PkgConfig::FFMPEG)
