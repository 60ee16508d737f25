# The battle's tests compare the beat clock with the sample disc's design and
# play whole battles on the content the build's sample disc extracts to.
set(VELK_TEST_DEPS velk_sampledisc_writers velk_sampledisc_disc)
