# The platform tests read windows back from the X server (the picture really
# shown) and build their own small Vulkan clears against the system headers.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xcomposite)
set(VELK_TEST_DEPS PkgConfig::X11 SDL2::SDL2)
