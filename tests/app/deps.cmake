# The engine's tests push input through SDL's own event queue, make movies
# with the sample disc's writers and run the one-shot tools on the sample disc.
set(VELK_TEST_DEPS velk_sampledisc_writers velk_sampledisc_disc SDL2::SDL2)
