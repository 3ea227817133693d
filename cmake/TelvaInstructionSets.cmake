# Vector forms for one instruction set sit in files of their own, named after
# it (*_avx2.cpp, *_avx512.cpp), and are built for it; the code calling them
# asks the processor first. (SSE2 is in every x86-64 processor: *_sse2.cpp
# files need no flag.)
include_guard(GLOBAL)
function(telva_instruction_set_sources)
  foreach(src ${ARGN})
    if(src MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2")
    elseif(src MATCHES "_avx512\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw")
    endif()
  endforeach()
endfunction()
