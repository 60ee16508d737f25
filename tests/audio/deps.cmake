# The sound tests write their XA sectors with the sample disc's writers and
# drive SDL's audio device (the disk driver captures the mixer's output).
set(VELK_TEST_DEPS velk_sampledisc_writers SDL2::SDL2)
