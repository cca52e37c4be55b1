# ASan and UBSan on every target of the native build: the program's own
# libraries and tools as much as the tests that drive them.
#
# NOTE: add_compile_options reaches only the targets made after it, so where
# it stood decided what was instrumented, and the core's libraries, made
# first, once ran every unit test unchecked. Here the flags go on each target
# by name, once the whole tree has been read, so a library or tool added in
# any folder and in any order gets them with no line of its own.

set(TILVANE_SANITIZE_COMPILE_FLAGS
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(TILVANE_SANITIZE_LINK_FLAGS -fsanitize=address,undefined)

# Every target made in `dir` and the folders below it.
function(tilvane_targets_under dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        tilvane_targets_under(${subdir} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tilvane_sanitize_every_target)
    tilvane_targets_under(${CMAKE_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY)$")
            target_compile_options(${target} PRIVATE ${TILVANE_SANITIZE_COMPILE_FLAGS})
        elseif(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
            target_compile_options(${target} PRIVATE ${TILVANE_SANITIZE_COMPILE_FLAGS})
            target_link_options(${target} PRIVATE ${TILVANE_SANITIZE_LINK_FLAGS})
        endif()
    endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tilvane_sanitize_every_target)
