# The media test runs the generator itself and reads what it wrote.
find_package(JPEG REQUIRED)
add_executable(test_game_media ${CMAKE_CURRENT_LIST_DIR}/media_test.cpp)
target_include_directories(test_game_media PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(test_game_media PRIVATE JPEG::JPEG GTest::gtest GTest::gtest_main)
add_dependencies(test_game_media volkiran_media)
target_compile_definitions(test_game_media PRIVATE VOLKIRAN_MEDIA_PROGRAM="$<TARGET_FILE:volkiran_media>")
add_test(NAME test_game_media COMMAND test_game_media)
set_tests_properties(test_game_media PROPERTIES TIMEOUT 600)
