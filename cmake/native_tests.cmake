# Native build: the core's unit tests, the renderer tests on OSMesa and the
# benchmarks.
if(TILVANE_SANITIZE)
    include(cmake/sanitizers.cmake)
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(OSMESA REQUIRED IMPORTED_TARGET osmesa)
target_link_libraries(tilvane_render PUBLIC PkgConfig::OSMESA)

enable_testing()
find_package(GTest REQUIRED)
add_subdirectory(tests)

if(TILVANE_SANITIZE)
    # The proof that the flags above reached the program's own code: it reads
    # the built libraries themselves, whatever set the flags.
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME program_libraries_are_built_with_asan_and_ubsan
             COMMAND Python3::Interpreter
                     ${CMAKE_CURRENT_SOURCE_DIR}/tests/program/check_sanitized_libraries.py
                     ${CMAKE_NM} ${CMAKE_AR} ${CMAKE_BINARY_DIR} tilvane_core tilvane_render)
    set_tests_properties(program_libraries_are_built_with_asan_and_ubsan PROPERTIES LABELS unit)
endif()

# The plain checker users and CI jobs install, from the `release` preset
# built in a temporary folder: no sanitizer runtime, runs under a memory
# limit, installs with its manual page.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME program_plain_tilvane_check_installs_and_runs_under_a_memory_limit
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/program/check_plain_tool.py
                 ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(program_plain_tilvane_check_installs_and_runs_under_a_memory_limit PROPERTIES
                     LABELS unit TIMEOUT 600)

# The progress the Mesa build shows, on a recorded build.
add_test(NAME scripts_build_progress_shows_steps_and_time
         COMMAND Python3::Interpreter -m unittest -v test_build_progress
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts)
set_tests_properties(scripts_build_progress_shows_steps_and_time PROPERTIES LABELS unit
                     ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
add_test(NAME scripts_setup_installs_what_each_command_needs
         COMMAND Python3::Interpreter -m unittest -v test_setup
         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tests/scripts)
set_tests_properties(scripts_setup_installs_what_each_command_needs PROPERTIES LABELS unit
                     ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
