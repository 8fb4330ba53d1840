# Installation and the Debian package (scripts/package.sh runs cpack):
# the two programs in bin, the image converter and the command line's live
# program in a private folder off the search path, the desktop entry, the file type of captures, the icon, the
# AppStream metainfo, the manual pages and the bash completion.
if(BUILD_LIVE)
  # sorvane-hk-cli hands live runs over to it here (see src/cli/CMakeLists.txt).
  install(TARGETS sorvane-hk-live RUNTIME DESTINATION lib/sorvane-hk)
endif()
if(NOT BUILD_GUI)
  install(TARGETS sorvane-hk-cli RUNTIME DESTINATION bin)
  return()
endif()

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(generated_dir ${PROJECT_BINARY_DIR}/packaging)
set(doc_dir share/doc/sorvane-hk)

install(TARGETS sorvane-hk sorvane-hk-cli RUNTIME DESTINATION bin)
# The window looks for the converter here (see src/ui/screenshot/CMakeLists.txt).
install(TARGETS nconvert RUNTIME DESTINATION lib/sorvane-hk)

install(FILES ${packaging_dir}/sorvane-hk.desktop DESTINATION share/applications)
install(FILES ${packaging_dir}/sorvane-hk-mime.xml DESTINATION share/mime/packages
        RENAME sorvane-hk.xml)
install(FILES ${packaging_dir}/sorvane-hk.svg DESTINATION share/icons/hicolor/scalable/apps)
configure_file(${packaging_dir}/sorvane-hk.metainfo.xml.in ${generated_dir}/sorvane-hk.metainfo.xml
               @ONLY)
install(FILES ${generated_dir}/sorvane-hk.metainfo.xml DESTINATION share/metainfo)
install(FILES ${packaging_dir}/completion/sorvane-hk-cli ${packaging_dir}/completion/sorvane-hk
        DESTINATION share/bash-completion/completions)
install(FILES ${packaging_dir}/copyright DESTINATION ${doc_dir})
# Sample limits of the trend charts; a user copies it beside conf.ini.
install(FILES ${packaging_dir}/limits.ini DESTINATION ${doc_dir})

# Manual pages and the changelog, stamped with the version and compressed the
# way Debian wants them (gzip -9n: no name, no time stamp).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_files)
foreach(page sorvane-hk.1 sorvane-hk-cli.1)
  configure_file(${packaging_dir}/${page}.in ${generated_dir}/${page} @ONLY)
  list(APPEND compressed_files ${generated_dir}/${page})
endforeach()
configure_file(${packaging_dir}/changelog ${generated_dir}/changelog @ONLY)
list(APPEND compressed_files ${generated_dir}/changelog)
set(compressed_outputs)
foreach(file ${compressed_files})
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${file} > ${file}.gz
    DEPENDS ${file} VERBATIM)
  list(APPEND compressed_outputs ${file}.gz)
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${compressed_outputs})
install(FILES ${generated_dir}/sorvane-hk.1.gz ${generated_dir}/sorvane-hk-cli.1.gz
        DESTINATION share/man/man1)
install(FILES ${generated_dir}/changelog.gz DESTINATION ${doc_dir})

set(SORVANE_MAINTAINER "SorvaneSat-1 ground segment <hk-decoder@sorvane.invalid>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvane-hk)
set(CPACK_PACKAGE_VENDOR "SorvaneSat-1 ground segment")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decoder of SorvaneSat-1 housekeeping telemetry")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The decoder reads KISS capture files (*.kss) recorded from the downlink of the
SorvaneSat-1 satellite and decodes every housekeeping frame into the
engineering values of its 69 telemetry channels.
.
The window (sorvane-hk) steps through the records, shows all values and 15
status lights at once, charts any channel, writes a CSV file and a text
report, and saves screenshots. The command-line program (sorvane-hk-cli) runs
the same decoder for scripts and servers.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found by shlibdeps: the window system plugins,
# and the client libraries loaded when first needed (PostgreSQL, SiDS, MQTT).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libpq5, libcurl4, libmosquitto1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
