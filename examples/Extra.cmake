# The demonstration runs on the real machine's host (SDL) when it is built, so
# that its clocks move; TELVA_HOST=headless still picks the headless host.
if(TARGET platform_sdl)
  target_link_libraries(engine_demo PRIVATE platform_sdl)
  target_link_options(engine_demo PRIVATE -Wl,--undefined=TelvaSdlHost)
endif()
