# The battle's tests compare the beat clock with the sample disc's design.
set(VELK_TEST_DEPS velk_sampledisc_writers)
