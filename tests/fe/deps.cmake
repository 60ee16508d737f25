# The loading page's tests write small archives of pictures with the sample
# disc's writers; the credits roll is read from the sample disc the build makes.
set(VELK_TEST_DEPS velk_sampledisc_writers velk_sampledisc_disc)
