# The one version number, set by project(): a header every program prints with --version.
# Link lanzhou_version and include "Version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/Version.h
               @ONLY)
add_library(lanzhou_version INTERFACE)
target_include_directories(lanzhou_version INTERFACE ${PROJECT_BINARY_DIR}/generated)

# The day of the release notes (AppStream, the package's changelog): the build's day, or the one
# SOURCE_DATE_EPOCH names, so a rebuild of the same sources gives the same files.
string(TIMESTAMP LANZHOU_RELEASE_DATE "%Y-%m-%d" UTC)
