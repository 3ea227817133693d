# Fonts and glyph outlines: FreeType renders the glyphs, fontconfig maps face names to files.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(platform PUBLIC PkgConfig::FREETYPE PkgConfig::FONTCONFIG)
