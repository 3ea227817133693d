# The MIDI sequencer renders through FluidSynth.
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)
target_link_libraries(platform PRIVATE PkgConfig::FLUIDSYNTH)
