# Sound decoding: Ogg Vorbis through vorbisfile.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(engine_sound PUBLIC PkgConfig::VORBISFILE)
