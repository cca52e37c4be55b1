# Native build: the core's unit tests, the renderer tests on OSMesa and the
# benchmarks.
if(TILVANE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(OSMESA REQUIRED IMPORTED_TARGET osmesa)
target_link_libraries(tilvane_render PUBLIC PkgConfig::OSMESA)

enable_testing()
find_package(GTest REQUIRED)
add_subdirectory(tests)
