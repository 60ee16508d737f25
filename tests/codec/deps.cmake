# The codec tests write their movie, sound and sector fixtures with the sample
# disc's writers.
set(VELK_TEST_DEPS velk_sampledisc_writers)
