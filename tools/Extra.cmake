# The archive writer: a library shared by the packer program, the file tests,
# the archive benchmark and the archive fuzz target.
add_library(tva_writer STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tva/tva_writer.cpp)
target_compile_options(tva_writer PRIVATE ${TELVA_SJIS_FLAGS})
target_link_libraries(tva_writer PUBLIC engine platform)
if(TARGET tva_pack)
  target_link_libraries(tva_pack PRIVATE tva_writer)
endif()

# Tests and benchmarks are made after the tools; link the writer into the
# programs that use it once the whole tree is known.
function(telva_link_tva_writer)
  foreach(t test_engine_files test_engine_graphics bench_archive_lz fuzz_archive_reader fuzz_archive_lz)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE tva_writer)
    endif()
  endforeach()
  # The file tests also run the packer program itself.
  if(TARGET test_engine_files AND TARGET tva_pack)
    add_dependencies(test_engine_files tva_pack)
    target_compile_definitions(test_engine_files PRIVATE TVA_PACK_PROGRAM="$<TARGET_FILE:tva_pack>")
  endif()
  if(TARGET bench_archive_lz)
    find_package(ZLIB REQUIRED)
    target_link_libraries(bench_archive_lz PRIVATE ZLIB::ZLIB)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL telva_link_tva_writer)
