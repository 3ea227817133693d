# Image decoding libraries of the graphics subsystem.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TELVA_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TELVA_JPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(engine PUBLIC PkgConfig::TELVA_PNG PkgConfig::TELVA_JPEG)
# Sound: Ogg Vorbis through vorbisfile.
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(engine PUBLIC PkgConfig::VORBISFILE)
