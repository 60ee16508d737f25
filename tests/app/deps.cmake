# The engine's tests push input through SDL's own event queue, make movies
# with the sample disc's writers, run the one-shot tools on the sample disc
# and read the engine's window back from the X server (the picture shown).
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xcomposite)
set(VELK_TEST_DEPS velk_sampledisc_writers velk_sampledisc_disc SDL2::SDL2 PkgConfig::X11)
