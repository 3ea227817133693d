# The sound fixture generator: WAVE, ADPCM and G.711 written here; MP3 and
# Ogg Vorbis through libmp3lame and libvorbisenc, with libmpg123 and
# vorbisfile as reference decoders.
if(NOT TARGET sound_fixtures)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SOUND_FIXTURE_LIBS REQUIRED IMPORTED_TARGET vorbisenc vorbisfile vorbis ogg libmpg123)
  find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
  add_library(sound_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/sound_fixtures.cpp)
  target_include_directories(sound_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(sound_fixtures PUBLIC PkgConfig::SOUND_FIXTURE_LIBS ${MP3LAME_LIBRARY})
endif()
