# The headless host writes the pictures of a replayed run as PNG.
find_package(PNG REQUIRED)
target_link_libraries(platform PUBLIC PNG::PNG)
