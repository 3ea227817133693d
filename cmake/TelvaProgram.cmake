# One program on the engine (examples, tools, benchmarks):
#   telva_program(NAME SOURCES a.cpp ... [LIBRARIES lib ...])
# builds NAME from its sources with the engine's text flags, linked to the
# engine, the platform layer (with every host built) and the libraries named.
function(telva_program name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TELVA_SJIS_FLAGS})
  target_link_libraries(${name} PRIVATE engine platform ${ARG_LIBRARIES})
endfunction()

# Resources and Shift-JIS sources, as for a program of one's own.
include(${CMAKE_CURRENT_LIST_DIR}/TelvaUse.cmake)
