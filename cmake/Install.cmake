# Installation and packaging: where a Linux desktop expects the editor's files, and a Debian
# package of them made by CPack.
#   bin/kv5edit (and bin/kv5tool where that program is built)
#   share/applications/com.ornvek.KV5Edit.desktop
#   share/icons/hicolor/scalable/apps/kv5edit.svg
#   share/kv5edit/TTSRules.txt and the generated stand-in firmware images
#   share/man/man1/kv5edit.1.gz, kv5tool.1.gz
#   share/metainfo/com.ornvek.KV5Edit.metainfo.xml
#   share/bash-completion/completions/kv5tool
include(GNUInstallDirs)

set(_kv5_resources ${PROJECT_SOURCE_DIR}/kv5edit/resources)

install(TARGETS kv5edit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kv5edit)
if(TARGET kv5tool)
  install(TARGETS kv5tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kv5edit)
endif()

# The desktop entry's file name is the application's reverse-DNS id, as desktops look it up.
install(FILES ${_kv5_resources}/kv5edit.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  RENAME com.ornvek.KV5Edit.desktop
  COMPONENT kv5edit)
install(FILES ${_kv5_resources}/kv5edit.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT kv5edit)

# Software centres read the metainfo; its id is the desktop entry's.
install(FILES ${_kv5_resources}/com.ornvek.KV5Edit.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
  COMPONENT kv5edit)

# Manual pages, compressed as Debian installs them.
find_program(KV5_GZIP gzip REQUIRED)
set(_kv5_man_pages)
foreach(_page kv5edit kv5tool)
  set(_gz ${CMAKE_BINARY_DIR}/man/${_page}.1.gz)
  add_custom_command(OUTPUT ${_gz}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/man/${_page}.1
            ${CMAKE_BINARY_DIR}/man/${_page}.1
    COMMAND ${KV5_GZIP} -9 -n -f ${CMAKE_BINARY_DIR}/man/${_page}.1
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${_page}.1
    VERBATIM)
  list(APPEND _kv5_man_pages ${_gz})
endforeach()
add_custom_target(kv5_man_pages ALL DEPENDS ${_kv5_man_pages})
install(FILES ${_kv5_man_pages}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT kv5edit)

if(TARGET kv5tool)
  install(FILES ${_kv5_resources}/kv5tool.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
    RENAME kv5tool
    COMPONENT kv5edit)
endif()

# The rules text is built into the editor as well; the copy lets the user start a rules file
# of their own from it. The stand-in images are the ones the build generated and embedded
# (kv5edit/resources/CMakeLists.txt writes them under the catalogue's resource names).
install(FILES ${_kv5_resources}/TTSRules.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kv5edit
  COMPONENT kv5edit)
set(_kv5_standin_dir ${CMAKE_BINARY_DIR}/kv5edit/resources/firmware)
set(_kv5_standin_bins)
foreach(_name IDR_FW_V15_BIN IDR_FW_V20_BIN IDR_FW_V21_BIN IDR_FW_V25_BIN
              IDR_FW_SP0256_BIN_REG IDR_FW_SP0256_BIN_ALT IDR_FW_RESONATOR_BIN)
  list(APPEND _kv5_standin_bins ${_kv5_standin_dir}/${_name}.bin)
endforeach()
install(FILES ${_kv5_standin_bins}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/kv5edit
  COMPONENT kv5edit)

# Debian package: cpack --config <build>/CPackConfig.cmake
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kv5edit)
set(CPACK_PACKAGE_VENDOR "Ornvek GmbH")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ornvek GmbH <support@ornvek.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Editor for the Ornvek KV5 synthesizer")
set(CPACK_PACKAGE_DESCRIPTION
  "Edits the sound programs of the Ornvek KV5 synthesizer, flashes its firmware, sets its \
MIDI controller map and speaks through its speech firmware, over MIDI (ALSA or JACK).")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kv5edit)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_NAME kv5edit)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ornvek GmbH <support@ornvek.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library dependencies (Qt, ALSA, JACK) come from the binary itself, via dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
