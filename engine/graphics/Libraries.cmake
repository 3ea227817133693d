# Image decoding libraries of the graphics subsystem.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TELVA_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TELVA_JPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(engine_graphics PUBLIC PkgConfig::TELVA_PNG PkgConfig::TELVA_JPEG)
