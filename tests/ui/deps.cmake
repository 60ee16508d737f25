# The font tests hold the reader's coverage against FreeType's unhinted
# rendering (a test oracle only: the engine reads fonts itself); the letter
# font's tests read the sample disc's letter strips and write small strips
# with the disc's writers.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
set(VELK_TEST_DEPS PkgConfig::FREETYPE velk_sampledisc_writers velk_sampledisc_disc)
