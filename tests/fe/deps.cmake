# The loading page's tests write small archives of pictures with the sample
# disc's writers.
set(VELK_TEST_DEPS velk_sampledisc_writers)
