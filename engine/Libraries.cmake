# Libraries the engine's subsystems decode with.
find_package(PkgConfig REQUIRED)
# Sound: Ogg Vorbis through vorbisfile.
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
target_link_libraries(engine PUBLIC PkgConfig::VORBISFILE)
