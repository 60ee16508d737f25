# The font tests hold the reader's coverage against FreeType's unhinted
# rendering (a test oracle only: the engine reads fonts itself).
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
set(VELK_TEST_DEPS PkgConfig::FREETYPE)
