# `cmake --install` puts the engine where another project finds it with
# find_package(Telva): the static libraries (under lib/telva), the public header (with the
# platform headers it includes, and those of the resources that
# telva_program_resource makes) under include/Telva, and the package files
# with cmake/TelvaUse.cmake, the leak checker's suppressions (lsan.supp) and
# the list of the Debian packages the engine needs (engine-packages.txt, from
# scripts/packages/engine.txt) under lib/cmake/Telva. Nothing else of the
# tree is installed.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(engine_libraries GLOBAL PROPERTY TELVA_ENGINE_SUBSYSTEMS)
install(TARGETS telva_engine telva_shift_jis engine ${engine_libraries} platform
        EXPORT TelvaTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/telva)
install(FILES ${PROJECT_SOURCE_DIR}/engine/Telva.h DESTINATION include/Telva/engine)
install(FILES ${PROJECT_SOURCE_DIR}/platform/types.h DESTINATION include/Telva/platform)
install(FILES ${PROJECT_SOURCE_DIR}/platform/dinput/key_codes.h DESTINATION include/Telva/platform/dinput)
install(FILES ${PROJECT_SOURCE_DIR}/platform/kernel/resource.h ${PROJECT_SOURCE_DIR}/platform/kernel/base.h
        DESTINATION include/Telva/platform/kernel)

set(TELVA_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Telva)
install(EXPORT TelvaTargets NAMESPACE Telva:: DESTINATION ${TELVA_CONFIG_DIR})
# The package file finds the system libraries again before the targets are
# read: the SDL host is part of the platform library only when it was built.
get_target_property(platform_libraries platform INTERFACE_LINK_LIBRARIES)
if("PkgConfig::SDL2" IN_LIST platform_libraries)
  set(TELVA_WITH_SDL2 1)
else()
  set(TELVA_WITH_SDL2 0)
endif()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TelvaConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/TelvaConfig.cmake
                              INSTALL_DESTINATION ${TELVA_CONFIG_DIR})
install(FILES ${PROJECT_BINARY_DIR}/TelvaConfig.cmake ${CMAKE_CURRENT_LIST_DIR}/TelvaUse.cmake
              ${CMAKE_CURRENT_LIST_DIR}/EmbedResource.cmake ${CMAKE_CURRENT_LIST_DIR}/lsan.supp
        DESTINATION ${TELVA_CONFIG_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/scripts/packages/engine.txt DESTINATION ${TELVA_CONFIG_DIR}
        RENAME engine-packages.txt)
