# The sample disc's tests read the disc the build made (and run its
# generator once more), and compare it with the design in the writers' library.
set(VELK_TEST_DEPS velk_sampledisc_writers velk_sampledisc_disc)
