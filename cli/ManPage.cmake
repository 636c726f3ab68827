# Runs help2man on lanzhou-cli, with each command's --help as a section of its own.
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
set(include_file ${OUTPUT}.include)
file(WRITE ${include_file} "[COMMANDS]\n")
foreach(command crawl filter dedupe merge group report convert)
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
# Sections of their own, written for the page: what the environment changes, and the README's
# examples, each command short enough for an 80-column terminal.
file(APPEND ${include_file} [=[
[ENVIRONMENT]
.TP
.B http_proxy, https_proxy, all_proxy
The proxy for http requests, for https requests, or for both, as
.I http://HOST:PORT
(lower case only: upper-case
.B HTTP_PROXY
is ignored).
.TP
.B no_proxy
Hosts, separated by commas, that are reached directly.
.TP
.B LC_ALL, LC_CTYPE, LANG
The locale: seed arguments are read in its encoding, and results shown on a
terminal are printed in it (files stay GBK unless \fB\-\-encoding\fR says otherwise).
[EXAMPLES]
Two levels from two seeds, 8 requests in flight, no delay; CSV with where each
keyword came from (keyword, parent, seed, level, source):
.PP
.nf
.RS
lanzhou\-cli crawl \-\-depth 2 \-\-delay 0 \-\-jobs 8 \-\-format csv \e
    \-\-output kw.csv \[u624B]\[u673A] \[u7535]\[u8111]
.RE
.fi
.PP
A long seed list (GBK or UTF\-8, one per line), resumable: stop it at any moment
and run the same command again to go on; keywords that still fail after 5
retries are listed with their reasons in out.txt.failed:
.PP
.nf
.RS
lanzhou\-cli crawl \-\-seeds seeds.txt \-\-depth 3 \-\-delay 1000 \e
    \-\-retries 5 \-\-state crawl.state \-\-output out.txt
.RE
.fi
.PP
Category 2 of the window's working folder: give it seeds (GBK, CR LF, as the
window keeps them), crawl it into its result file, then keep the results that
contain a seed and drop repeats, in place, as the window's buttons would:
.PP
.nf
.RS
dir=${XDG_DATA_HOME:\-~/.local/share}/lanzhou
mkdir \-p "$dir/data"
printf '\[u624B]\[u673A]\er\en\[u7535]\[u8111]\er\en' | iconv \-t GBK >"$dir/data/zz\-2.txt"
lanzhou\-cli crawl \-\-data "$dir" \-\-category 2 \-\-depth 2
lanzhou\-cli filter \-\-data "$dir" \-\-category 2
lanzhou\-cli dedupe \-\-data "$dir" \-\-category 2
.RE
.fi
.PP
One HTML page about a crawl, to open offline or mail, and the same records as
a workbook with a sheet of word groups:
.PP
.nf
.RS
lanzhou\-cli report kw.csv \-\-failed kw.csv.failed \-\-output report.html
lanzhou\-cli convert kw.csv \-\-format xlsx \-\-groups \-\-output kw.xlsx
.RE
.fi
]=])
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
