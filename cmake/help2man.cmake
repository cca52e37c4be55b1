# Runs help2man at build time, dated as a reproducible build asks:
# SOURCE_DATE_EPOCH when set, else the time of the commit the source is at,
# else (a tree that is no git checkout) today.
#
#   cmake -DHELP2MAN=... -DSOURCE=... -DPROGRAM=... -DINCLUDE=... -DOUTPUT=...
#         -DNAME=... -P help2man.cmake
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    find_program(GIT git)
    if(GIT)
        execute_process(COMMAND ${GIT} -C ${SOURCE} log -1 --format=%ct
                        OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                        RESULT_VARIABLE status ERROR_QUIET)
        if(NOT status EQUAL 0)
            set(epoch "")
        endif()
    endif()
endif()
if(epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
execute_process(COMMAND ${HELP2MAN} --no-info --section=1 "--name=${NAME}" --include=${INCLUDE}
                        --output=${OUTPUT} ${PROGRAM}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "help2man failed on ${PROGRAM}")
endif()
