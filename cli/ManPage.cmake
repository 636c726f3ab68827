# Runs help2man on lanzhou-cli, with each command's --help as a section of its own.
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
set(include_file ${OUTPUT}.include)
file(WRITE ${include_file} "[COMMANDS]\n")
foreach(command crawl filter dedupe)
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${PROGRAM} ${command} --help failed")
    endif()
    # Backslashes and leading dots would be read as roff requests.
    string(REPLACE "\\" "\\e" help "${help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
    file(APPEND ${include_file} ".SS \"lanzhou-cli ${command}\"\n.nf\n${help}.fi\n")
endforeach()
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr
                        --name "keyword crawls, refinements and exports from the command line"
                        --include ${include_file} --output ${OUTPUT} ${PROGRAM}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "help2man failed")
endif()
# Installed compressed, as Debian wants; -n leaves out the time so builds give the same bytes.
execute_process(COMMAND gzip -9nc ${OUTPUT} OUTPUT_FILE ${OUTPUT}.gz RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed")
endif()
