# Tilvane.exe: PE32 GUI program that needs nothing but Windows' own DLLs.
enable_language(RC)

set(TOOLBAR_BMP ${CMAKE_CURRENT_BINARY_DIR}/resources/toolbar.bmp)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
    OUTPUT ${TOOLBAR_BMP}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/resources
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/resources/make_toolbar_bmp.py
            ${CMAKE_CURRENT_SOURCE_DIR}/resources/toolbar.txt ${TOOLBAR_BMP}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/toolbar.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/resources/make_toolbar_bmp.py
    COMMENT "Drawing the toolbar bitmap from resources/toolbar.txt"
    VERBATIM)
add_custom_target(toolbar_bitmap DEPENDS ${TOOLBAR_BMP})

set(TILVANE_SOURCES
    shell/main.cpp
    shell/main_frame.cpp
    shell/board_pane.cpp
    shell/message_loop.cpp
    shell/commands.cpp
    shell/error_box.cpp
    shell/window_class.cpp
    shell/file_dialogs_win32.cpp
    shell/host_win32.cpp
    pane/pane_window_win32.cpp
    pane/gl_view_wgl.cpp
    resources/tilvane.rc
)
set_source_files_properties(resources/tilvane.rc PROPERTIES
    OBJECT_DEPENDS "${TOOLBAR_BMP};${CMAKE_CURRENT_SOURCE_DIR}/resources/tilvane.manifest")
function(tilvane_program name)
    add_executable(${name} WIN32 ${TILVANE_SOURCES})
    add_dependencies(${name} toolbar_bitmap)
    target_include_directories(${name} PRIVATE
        ${CMAKE_CURRENT_SOURCE_DIR}/resources ${CMAKE_CURRENT_BINARY_DIR}/resources)
    target_compile_definitions(${name} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0501)
    target_link_libraries(${name} PRIVATE tilvane_render tilvane_version opengl32 comctl32 gdi32 user32)
    # NOTE: ld stamps the PE header with the link time unless told not to;
    # without the stamp, two builds of one commit give the same exe.
    target_link_options(${name} PRIVATE -static -static-libgcc -static-libstdc++ -s -Wl,--no-insert-timestamp)
endfunction()
tilvane_program(Tilvane)
# The start-up benchmark's build, which writes the time of each start-up step
# to a file; never shipped.
tilvane_program(tilvane_stamped)
target_compile_definitions(tilvane_stamped PRIVATE TILVANE_STARTUP_STAMPS)
# NOTE: the editor's resources are its menu, accelerators, toolbar bitmap and
# manifest and nothing else, so it carries its version in the About box only;
# the checker, a console tool with no About box, carries a version block.
include(cmake/version_resource.cmake)
tilvane_version_resource(tilvane-check "Tilvane map file checker")

enable_testing()
# Where the release tests make their zip: tests/release checks it, and
# tests/e2e starts the exe taken out of it.
set(TILVANE_RELEASE_TEST_DIR ${CMAKE_BINARY_DIR}/release)
set(TILVANE_RELEASE_TEST_ZIP ${TILVANE_RELEASE_TEST_DIR}/first/dist/tilvane-${PROJECT_VERSION}-win32.zip)
add_subdirectory(tests/e2e)

# Checks of the executable itself that need no Wine.
find_program(TILVANE_MINGW_NM NAMES ${TILVANE_MINGW_PREFIX}-nm REQUIRED)
add_test(NAME program_checks
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/program/check_program.py
                 $<TARGET_FILE:Tilvane> ${TILVANE_MINGW_NM}
                 ${CMAKE_BINARY_DIR}/CMakeFiles/Tilvane.dir
                 ${CMAKE_BINARY_DIR}/CMakeFiles/tilvane_core.dir
                 ${CMAKE_BINARY_DIR}/CMakeFiles/tilvane_render.dir)
set_tests_properties(program_checks PROPERTIES LABELS unit)
add_test(NAME tilvane_check_program_checks
         COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/tests/program/check_program.py --console
                 $<TARGET_FILE:tilvane-check> ${TILVANE_MINGW_NM}
                 ${CMAKE_BINARY_DIR}/tools/CMakeFiles/tilvane-check.dir
                 ${CMAKE_BINARY_DIR}/CMakeFiles/tilvane_core.dir)
set_tests_properties(tilvane_check_program_checks PROPERTIES LABELS unit)
add_subdirectory(tests/bench/windows)
include(cmake/release.cmake)
