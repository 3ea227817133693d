# Tests and benchmarks are made after the tools; link the writer into the
# programs that use it once the whole tree is known.
function(telva_link_tva_writer)
  foreach(t test_engine_files test_engine_graphics bench_archive_lz)
    if(TARGET ${t})
      target_link_libraries(${t} PRIVATE tva_writer)
    endif()
  endforeach()
  # The file tests also run the packer program itself.
  if(TARGET test_engine_files AND TARGET tva_pack)
    add_dependencies(test_engine_files tva_pack)
    target_compile_definitions(test_engine_files PRIVATE TVA_PACK_PROGRAM="$<TARGET_FILE:tva_pack>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL telva_link_tva_writer)
