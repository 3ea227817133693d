# The audio compression layer decodes MPEG audio through libmpg123.
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
target_link_libraries(platform PUBLIC PkgConfig::MPG123)
