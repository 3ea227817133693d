# The optimisation the pixel kernels are compiled with, whatever the build
# type: -O3 in every build that optimises at -O2 or -Os (RelWithDebInfo, the
# tree's default, and MinSizeRel); a build at -O3 (Release, and the engine
# taken into a program of one's own without a build type) has it already.
# Their code leans on what -O3 does and -O2 does not: the loops of a fixed
# count of vector steps unrolled whole, their vectors kept in registers (at
# -O2 they go through the stack), and the small per-row helpers inlined into
# the row loops. At -O2 a frame drawn through them takes up to 1.5 times as
# long.
#
# Builds below -O2 (Debug, -O1, -O0, flags of a project's own) keep their
# level for the kernels too, as do the sanitizer builds, which are made to
# find faults and whose build time counts.
#
# Sets TELVA_KERNEL_OPTIMISATION: the kernels' compile options (a generator
# expression over the configurations on a multi-configuration generator), or
# nothing when they are the build's own.
include_guard(GLOBAL)

# Whether flags leave the compiler at -O2 or -Os: their last -O option (the
# one GCC follows) is one of them.
function(telva_flags_below_o3 flags out)
  string(REGEX MATCHALL "(^| )-O[^ ]*" levels " ${flags}")
  set(below OFF)
  if(levels)
    list(GET levels -1 last)
    string(STRIP "${last}" last)
    if(last MATCHES "^-O(2|s)$")
      set(below ON)
    endif()
  endif()
  set(${out} ${below} PARENT_SCOPE)
endfunction()

set(TELVA_KERNEL_OPTIMISATION)
if(NOT TELVA_SANITIZERS)
  get_property(_telva_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(_telva_multi_config)
    set(_telva_configs)
    foreach(_telva_config ${CMAKE_CONFIGURATION_TYPES})
      string(TOUPPER "${_telva_config}" _telva_upper)
      telva_flags_below_o3("${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_telva_upper}}" _telva_below)
      if(_telva_below)
        list(APPEND _telva_configs ${_telva_config})
      endif()
    endforeach()
    if(_telva_configs)
      list(JOIN _telva_configs "," _telva_configs)
      set(TELVA_KERNEL_OPTIMISATION "$<$<CONFIG:${_telva_configs}>:-O3>")
    endif()
  else()
    string(TOUPPER "${CMAKE_BUILD_TYPE}" _telva_upper)
    telva_flags_below_o3("${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_telva_upper}}" _telva_below)
    if(_telva_below)
      set(TELVA_KERNEL_OPTIMISATION -O3)
    endif()
  endif()
endif()
