# Map reader fuzz target: libFuzzer with ASan and UBSan (clang only).
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz build needs clang++ (libFuzzer); use the 'fuzz' preset.")
endif()

set(TILVANE_FUZZ_SANITIZERS address,undefined)
set(TILVANE_FUZZ_COMMON_FLAGS -fno-sanitize-recover=all -fno-omit-frame-pointer)

# The core is instrumented for coverage but gets no main of its own.
target_compile_options(tilvane_core PRIVATE
    -fsanitize=fuzzer-no-link,${TILVANE_FUZZ_SANITIZERS} ${TILVANE_FUZZ_COMMON_FLAGS})

# The renderer needs OpenGL and is not part of this build.
set_target_properties(tilvane_render PROPERTIES EXCLUDE_FROM_ALL TRUE)

add_executable(map_reader_fuzz tests/fuzz/map_reader_fuzz.cpp tests/support/plain_map_reader.cpp)
target_include_directories(map_reader_fuzz PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
target_compile_options(map_reader_fuzz PRIVATE
    -fsanitize=fuzzer,${TILVANE_FUZZ_SANITIZERS} ${TILVANE_FUZZ_COMMON_FLAGS})
target_link_options(map_reader_fuzz PRIVATE -fsanitize=fuzzer,${TILVANE_FUZZ_SANITIZERS})
target_link_libraries(map_reader_fuzz PRIVATE tilvane_core)

enable_testing()

# A bounded pass. The seed corpus is only read; the inputs libFuzzer finds go
# to a working corpus in the build tree (the first directory given), and
# crash files to the build tree too.
set(TILVANE_FUZZ_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus)
set(TILVANE_FUZZ_WORK ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus)
set(TILVANE_FUZZ_ARTIFACTS ${CMAKE_CURRENT_BINARY_DIR}/fuzz_artifacts)

add_test(NAME map_reader_fuzz_workdirs
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TILVANE_FUZZ_WORK} ${TILVANE_FUZZ_ARTIFACTS})
set_tests_properties(map_reader_fuzz_workdirs PROPERTIES
    LABELS fuzz FIXTURES_SETUP map_reader_fuzz_dirs)

add_test(NAME map_reader_survives_30_seconds_of_fuzzing
    COMMAND map_reader_fuzz
        -max_total_time=30
        -timeout=5
        -max_len=8192
        -dict=${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/map_file.dict
        -artifact_prefix=${TILVANE_FUZZ_ARTIFACTS}/
        -print_final_stats=1
        ${TILVANE_FUZZ_WORK}
        ${TILVANE_FUZZ_SEEDS})
set_tests_properties(map_reader_survives_30_seconds_of_fuzzing PROPERTIES
    LABELS fuzz
    FIXTURES_REQUIRED map_reader_fuzz_dirs
    TIMEOUT 60)
