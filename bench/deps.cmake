# libjpeg-turbo's library: the baseline of the JPEG decoding benchmark.
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(velk_bench PRIVATE PkgConfig::LIBJPEG)
# The sample disc's XA encoder: songs for the music benchmarks; its battle
# content, through the tests' fixture, for the battle benchmark.
target_link_libraries(velk_bench PRIVATE velk_sampledisc_writers)
target_include_directories(velk_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The sample disc the build makes: the content extraction benchmark reads it.
target_link_libraries(velk_bench PRIVATE velk_sampledisc_disc)
