# The script tests read the sample disc (disc parameters, mods' replacement
# textures) and build small archives with the disc's writers.
set(VELK_TEST_DEPS velk_sampledisc_writers velk_sampledisc_disc)
