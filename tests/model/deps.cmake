# The model tests load the sample disc's models, clips and stages and compare
# them with the disc's design in the writers' library.
set(VELK_TEST_DEPS velk_sampledisc_writers velk_sampledisc_disc)
