# The plain tilvane-check for users and CI: `cmake --install` puts it in
# bin/ and its manual page, made from its own --help and --version, in
# share/man/man1/.
include(GNUInstallDirs)

find_program(TILVANE_HELP2MAN help2man REQUIRED)
set(manual ${CMAKE_BINARY_DIR}/tilvane-check.1)
add_custom_command(
    OUTPUT ${manual}
    COMMAND ${TILVANE_HELP2MAN} --no-info --section=1
            "--name=check Tilvane map files as the editor reads them"
            --output=${manual} $<TARGET_FILE:tilvane-check>
    DEPENDS tilvane-check
    COMMENT "Manual page of tilvane-check"
    VERBATIM)
add_custom_target(tilvane-check-manual ALL DEPENDS ${manual})

install(TARGETS tilvane-check RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
