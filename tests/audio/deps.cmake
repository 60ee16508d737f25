# The sound tests write their XA sectors and movies with the sample disc's
# writers, read the disc the build made, and drive SDL's audio device (the
# disk driver captures the mixer's output).
set(VELK_TEST_DEPS velk_sampledisc_writers velk_sampledisc_disc SDL2::SDL2)
