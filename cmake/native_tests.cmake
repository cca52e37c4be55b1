# Native build: the core's unit tests, the renderer tests on OSMesa and the
# benchmarks.
if(TILVANE_SANITIZE)
    set(TILVANE_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    # NOTE: directory options reach only the targets made after them, so the
    # program's own libraries and tools, made before this file, get them here.
    foreach(target tilvane_core tilvane_render tilvane-check)
        target_compile_options(${target} PRIVATE ${TILVANE_SANITIZER_FLAGS})
    endforeach()
    target_link_options(tilvane-check PRIVATE -fsanitize=address,undefined)
    add_compile_options(${TILVANE_SANITIZER_FLAGS})
    add_link_options(-fsanitize=address,undefined)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(OSMESA REQUIRED IMPORTED_TARGET osmesa)
target_link_libraries(tilvane_render PUBLIC PkgConfig::OSMESA)

enable_testing()
find_package(GTest REQUIRED)
add_subdirectory(tests)
