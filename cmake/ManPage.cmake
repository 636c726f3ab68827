# Manual pages made by help2man from a program's --help and --version, so they never drift from
# the program. Without help2man the pages are skipped with a note.
include(GNUInstallDirs)
find_program(LANZHOU_HELP2MAN help2man)
find_program(LANZHOU_GZIP gzip)

# lanzhou_man_page(<target> NAME <one-line description> [INCLUDE <extra sections file>])
# builds <program>.1.gz with the target and installs it in section 1.
function(lanzhou_man_page target)
    cmake_parse_arguments(ARG "" "NAME;INCLUDE" "" ${ARGN})
    if(NOT LANZHOU_HELP2MAN OR NOT LANZHOU_GZIP)
        message(STATUS "help2man or gzip not found: no manual page for ${target}")
        return()
    endif()
    get_target_property(program ${target} OUTPUT_NAME)
    if(NOT program)
        set(program ${target})
    endif()
    set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1)
    set(include_option "")
    if(ARG_INCLUDE)
        set(include_option --include ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_INCLUDE})
    endif()
    # gzip -n leaves out the time, so the page is the same from build to build.
    add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND ${LANZHOU_HELP2MAN} --no-info --name ${ARG_NAME}
                ${include_option} --output ${page} $<TARGET_FILE:${target}>
        COMMAND ${LANZHOU_GZIP} -9nf ${page}
        DEPENDS ${target} ${ARG_INCLUDE}
        COMMENT "Manual page for ${program}"
        VERBATIM)
    add_custom_target(${target}_man ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
