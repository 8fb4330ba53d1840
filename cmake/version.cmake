# The program's version has one home, the project version: a generated header
# gives it to the command line, the window and the manual pages.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in
               ${PROJECT_BINARY_DIR}/generated/sorvane_version.h @ONLY)
add_library(sorvane_version INTERFACE)
target_include_directories(sorvane_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
