# tilvane_version_resource(TARGET DESCRIPTION): gives a Windows executable
# the version block that Explorer's Properties > Details shows, from the one
# template resources/version.rc.in and the project's version.
function(tilvane_version_resource target description)
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(VERSION_INTERNAL_NAME ${output_name})
    set(VERSION_FILE_NAME ${output_name}.exe)
    set(VERSION_FILE_DESCRIPTION "${description}")
    set(rc ${CMAKE_BINARY_DIR}/resources/${output_name}.version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/resources/version.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
