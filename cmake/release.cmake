# The release zip, built by scripts/package in a fresh Release build, and its
# tests.
add_subdirectory(tests/release)

set(TILVANE_RELEASE_ZIP ${CMAKE_BINARY_DIR}/tilvane-${PROJECT_VERSION}-win32.zip)
set(release_inputs ${PROJECT_SOURCE_DIR}/packaging)
add_custom_command(
    OUTPUT ${TILVANE_RELEASE_ZIP}
    COMMAND Python3::Interpreter ${release_inputs}/make_zip.py ${TILVANE_RELEASE_ZIP} ${PROJECT_VERSION}
            ${PROJECT_HOMEPAGE_URL} $<TARGET_FILE:Tilvane> $<TARGET_FILE:tilvane-check>
    DEPENDS Tilvane tilvane-check ${release_inputs}/make_zip.py ${release_inputs}/README.txt
            ${release_inputs}/example.smp ${PROJECT_SOURCE_DIR}/LICENSE
    COMMENT "Zipping the release: ${TILVANE_RELEASE_ZIP}"
    VERBATIM)
add_custom_target(release_zip DEPENDS ${TILVANE_RELEASE_ZIP})
