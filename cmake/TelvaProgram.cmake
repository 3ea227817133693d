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

# A file made one of a program's resources, as a resource script would:
#   telva_program_resource(NAME FILE path ID number TYPE number)
# compiles the file's bytes into program NAME, registered at start as the
# program's resource of that number and type (platform/kernel/resource.h).
set(TELVA_EMBED_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResource.cmake)
function(telva_program_resource name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FILE;ID;TYPE" "")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_resource_${ARG_TYPE}_${ARG_ID}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${ARG_FILE} -DOUT=${out} -DNAME=${ARG_ID} -DTYPE=${ARG_TYPE}
            -P ${TELVA_EMBED_RESOURCE_SCRIPT}
    DEPENDS ${ARG_FILE} ${TELVA_EMBED_RESOURCE_SCRIPT}
    COMMENT "Making ${ARG_FILE} a resource of ${name}")
  target_sources(${name} PRIVATE ${out})
endfunction()
