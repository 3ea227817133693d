# What a program of one's own uses beside Telva::engine. The tree defines it
# when taken in with add_subdirectory, and find_package(Telva) of an install
# does the same.
#
#   telva_shift_jis_sources(<source> ...)
#     compiles those sources (of the folder the call is made in) with their
#     narrow string literals in Shift-JIS, as the engine's text entries read
#     them; the sources themselves are UTF-8. The program's other sources
#     keep the compiler's own UTF-8 literals. Linking a target to
#     Telva::shift_jis does the same for every source of that target.
#
#   telva_program_resource(<target> FILE <path> ID <number> TYPE <number>)
#     compiles the file's bytes into the target, registered when the program
#     starts as its resource of that number and type: an icon file as type
#     14 for SetMainWindowIcon(<number>), a picture as any type for
#     SetInactivePicture(nullptr, <number>, <type>).
#
#   TELVA_LSAN_SUPPRESSIONS
#     the path of the leak checker's suppressions for what system libraries
#     under the engine never free (fontconfig): a program built with
#     AddressSanitizer runs with LSAN_OPTIONS=suppressions=<that path>.

set(TELVA_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/lsan.supp CACHE INTERNAL
    "Suppressions for the leak checker: what system libraries under the engine never free")

function(telva_shift_jis_sources)
  get_target_property(flags Telva::shift_jis INTERFACE_COMPILE_OPTIONS)
  if(flags)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${flags})
  endif()
endfunction()

function(telva_program_resource name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "FILE;ID;TYPE" "")
  if(NOT ARG_FILE OR NOT ARG_ID MATCHES "^[0-9]+$" OR NOT ARG_TYPE MATCHES "^[0-9]+$")
    message(FATAL_ERROR "telva_program_resource(${name} FILE <path> ID <number> TYPE <number>)")
  endif()
  get_filename_component(file ${ARG_FILE} ABSOLUTE)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedResource.cmake)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}_resource_${ARG_TYPE}_${ARG_ID}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DNAME=${ARG_ID} -DTYPE=${ARG_TYPE} -P ${script}
    DEPENDS ${file} ${script}
    COMMENT "Making ${ARG_FILE} a resource of ${name}")
  target_sources(${name} PRIVATE ${out})
endfunction()
