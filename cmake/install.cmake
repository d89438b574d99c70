# SPDX-License-Identifier: MIT
# Installs the libraries side by side (the loader finds the synthesiser next
# to itself), the headers, the tool, pkg-config files and a CMake package.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/TolvaneMorse)

install(TARGETS TolvaneMorseWav TolvaneMorseAudioDecode TolvaneMorseLoader TolvaneMorseDecode
        EXPORT TolvaneMorseTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/TolvaneMorseExport.h ${PROJECT_BINARY_DIR}/include/TolvaneMorseVersion.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS tolvane-morse RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT TolvaneMorseTargets NAMESPACE TolvaneMorse:: DESTINATION ${package_dir})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TolvaneMorseConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TolvaneMorseConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TolvaneMorseConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TolvaneMorseConfig.cmake
              ${PROJECT_BINARY_DIR}/TolvaneMorseConfigVersion.cmake DESTINATION ${package_dir})

# Relocatable: the prefix is found from where the .pc file lies.
file(RELATIVE_PATH pc_prefix_from_pcfiledir /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc_name IN ITEMS TolvaneMorseWav TolvaneMorseAudioDecode TolvaneMorseLoader TolvaneMorseDecode)
  get_target_property(pc_description ${pc_name} DESCRIPTION)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/TolvaneMorse.pc.in ${PROJECT_BINARY_DIR}/${pc_name}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc_name}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Manual pages, generated from the tool's --help and the headers' comments.
set(man_headers ${PROJECT_SOURCE_DIR}/include/TolvaneMorseWav.h ${PROJECT_SOURCE_DIR}/include/TolvaneMorseAudioDecode.h
                ${PROJECT_SOURCE_DIR}/include/TolvaneMorseLoader.h ${PROJECT_SOURCE_DIR}/include/TolvaneMorseDecode.h)
string(REPLACE ";" "|" man_header_arg "${man_headers}") # a list would split the argument
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/tolvane-morse.1 ${PROJECT_BINARY_DIR}/man/tolvane-morse.3
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:tolvane-morse> "-DHEADERS=${man_header_arg}"
          -DOUT=${PROJECT_BINARY_DIR}/man -DVERSION=${PROJECT_VERSION} -P ${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake
  DEPENDS tolvane-morse ${man_headers} ${CMAKE_CURRENT_LIST_DIR}/man_pages.cmake
  COMMENT "Writing the manual pages" VERBATIM)
add_custom_target(man_pages ALL DEPENDS ${PROJECT_BINARY_DIR}/man/tolvane-morse.1 ${PROJECT_BINARY_DIR}/man/tolvane-morse.3)
install(FILES ${PROJECT_BINARY_DIR}/man/tolvane-morse.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/man/tolvane-morse.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(DIRECTORY ${PROJECT_BINARY_DIR}/man/man3/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/tolvane-morse.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tolvane-morse)
install(FILES ${PROJECT_SOURCE_DIR}/tools/completion/_tolvane-morse
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
