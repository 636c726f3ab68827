# Writes OUTPUT, a C++ source holding SCRIPT's and STYLE's bytes and their SHA-256 in hex.
file(READ ${SCRIPT} script)
file(READ ${STYLE} style)
string(SHA256 script_hash "${script}")
string(SHA256 style_hash "${style}")
foreach(text script style)
    string(FIND "${${text}}" ")lzasset\"" clash)
    if(NOT clash EQUAL -1)
        message(FATAL_ERROR "${text} holds the literal's end marker")
    endif()
endforeach()
file(WRITE ${OUTPUT} "// Made from the report page's script and style at build time.
#include \"ReportAssets.h\"

namespace lanzhou::report {

const std::string_view kPageScript = R\"lzasset(${script})lzasset\";
const std::string_view kPageStyle = R\"lzasset(${style})lzasset\";
const std::string_view kPageScriptSha256 = \"${script_hash}\";
const std::string_view kPageStyleSha256 = \"${style_hash}\";

} // namespace lanzhou::report
")
