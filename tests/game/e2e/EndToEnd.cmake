# The game on the real engine with the headless host, in a folder holding the
# generated media (as files, then packed into media.TVA).
add_executable(test_game_e2e ${CMAKE_CURRENT_LIST_DIR}/e2e_test.cpp)
target_compile_options(test_game_e2e PRIVATE ${TELVA_SJIS_FLAGS})
target_include_directories(test_game_e2e PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(test_game_e2e PRIVATE test_default_host game_logic engine platform GTest::gtest GTest::gtest_main)
add_dependencies(test_game_e2e volkiran_media_files tva_pack)
target_compile_definitions(test_game_e2e PRIVATE VOLKIRAN_MEDIA_DIR="${VOLKIRAN_MEDIA_DIR}"
                                                 TVA_PACK_PROGRAM="$<TARGET_FILE:tva_pack>")
add_test(NAME test_game_e2e COMMAND test_game_e2e)
# The two longest tests start first (COST), so that the short ones fill the
# other processors beside them instead of leaving these two to run last.
set_tests_properties(test_game_e2e PROPERTIES TIMEOUT 600 ENVIRONMENT "TELVA_HOST=headless" COST 200)

# The game program replayed from an input timeline, as a user would run it.
add_executable(test_game_replay ${CMAKE_CURRENT_LIST_DIR}/replay_run_test.cpp)
target_link_libraries(test_game_replay PRIVATE GTest::gtest GTest::gtest_main)
add_dependencies(test_game_replay volkiran volkiran_media_files)
target_compile_definitions(test_game_replay PRIVATE VOLKIRAN_MEDIA_DIR="${VOLKIRAN_MEDIA_DIR}"
                                                    VOLKIRAN_PROGRAM="$<TARGET_FILE:volkiran>")
add_test(NAME test_game_replay COMMAND test_game_replay)
set_tests_properties(test_game_replay PROPERTIES TIMEOUT 600 COST 300)
