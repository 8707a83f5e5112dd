# The Windows archive for host developers, built in the 32-bit tree:
#
#   cmake --build build/win32 --target package
#
# gives KAVRO_USBinterface-<version>-windows.zip with the 32-bit DLL, its
# module-definition file, the import library for Microsoft's linker, the
# header, kavro-sp.exe with its manual as text (kavro-sp-manual.txt) and the
# key reference and the settings file's schema it writes (keys.txt,
# kavro-sp-settings-1.schema.json), a text on loading the DLL, and the
# 64-bit DLL with its own module-definition file and import library in
# x64/. The 64-bit files
# come from a 64-bit build tree named by KAVRO_WIN64_BUILD_DIR, which must
# have been built first; without it the package step fails rather than
# leave 64-bit hosts out.
if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4))
  return()
endif()

set(KAVRO_WIN64_BUILD_DIR "" CACHE PATH "Built 64-bit Windows tree whose DLL goes into the archive's x64 folder")

# Only this component goes into the archive, and only the archive gets it:
# the install rules for a prefix (bin/, lib/cmake, pkg-config) are for
# `cmake --install` and stay out, and a plain `cmake --install` leaves these
# out in turn.
set(kavro_archive_component WindowsArchive)
set(kavro_win32_dir $<TARGET_FILE_DIR:KAVRO_USBinterface>)
install(FILES $<TARGET_FILE:KAVRO_USBinterface>
              ${kavro_win32_dir}/KAVRO_USBinterface.lib
              ${KAVRO_DEF_FILE}
              ${PROJECT_SOURCE_DIR}/include/KAVRO_USBinterface.h
  DESTINATION . COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)
if(KAVRO_BUILD_TOOLS)
  install(FILES $<TARGET_FILE:kavro-sp> DESTINATION . COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)
  # kavro-sp's manual as text, where Windows has no man: the program's own
  # "help --all", run (under the build's emulator, for a cross build) as the
  # archive is made, so it says what the archived program says.
  set(kavro_run_tool "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND kavro_run_tool "\"${word}\" ")
  endforeach()
  install(CODE "
    execute_process(COMMAND ${kavro_run_tool} \"$<TARGET_FILE:kavro-sp>\" help --all
                    OUTPUT_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/kavro-sp-manual.txt\"
                    RESULT_VARIABLE kavro_manual_status)
    if(NOT kavro_manual_status EQUAL 0)
      message(FATAL_ERROR \"kavro-sp help --all failed (\${kavro_manual_status}); the archive needs its manual\")
    endif()"
    COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)
  # The key reference, written when the archive is packed by the kavro-sp.exe
  # it holds, under Wine (the build's emulator), so with CR LF line ends.
  set(kavro_archive_keys ${PROJECT_BINARY_DIR}/windows-archive/keys.txt)
  string(REPLACE ";" "|" kavro_archive_emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DKAVRO_SP=$<TARGET_FILE:kavro-sp>\"
                                       \"-DOUTPUT=${kavro_archive_keys}\" \"-DEMULATOR=${kavro_archive_emulator}\"
                                       -P \"${PROJECT_SOURCE_DIR}/cmake/KavroKeyReference.cmake\"
                                COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)
  install(FILES ${kavro_archive_keys} DESTINATION . COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)
  # The settings file's schema, written the same way, which show --json
  # names and an editor finds beside the files.
  set(kavro_archive_schema ${PROJECT_BINARY_DIR}/windows-archive/kavro-sp-settings-1.schema.json)
  install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DKAVRO_SP=$<TARGET_FILE:kavro-sp>\"
                                       \"-DOUTPUT=${kavro_archive_schema}\" -DCOMMAND=schema
                                       \"-DEMULATOR=${kavro_archive_emulator}\"
                                       -P \"${PROJECT_SOURCE_DIR}/cmake/KavroKeyReference.cmake\"
                                COMMAND_ERROR_IS_FATAL ANY)"
    COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)
  install(FILES ${kavro_archive_schema} DESTINATION . COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-archive-readme.txt.in
  ${PROJECT_BINARY_DIR}/windows-archive/README.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${PROJECT_BINARY_DIR}/windows-archive/README.txt DESTINATION . COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)

if(KAVRO_WIN64_BUILD_DIR)
  set(kavro_win64_src ${KAVRO_WIN64_BUILD_DIR}/src)
  # The 64-bit tree generated its own module-definition file, with the
  # plain names.
  install(FILES ${kavro_win64_src}/KAVRO_USBinterface.dll ${kavro_win64_src}/KAVRO_USBinterface.lib
                ${KAVRO_WIN64_BUILD_DIR}/exports/KAVRO_USBinterface.def
    DESTINATION x64 COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)
else()
  install(CODE "message(FATAL_ERROR \"The Windows archive needs the 64-bit DLL: configure this tree with \"
                                   \"-DKAVRO_WIN64_BUILD_DIR=<built 64-bit tree>\")"
    COMPONENT ${kavro_archive_component} EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-windows)
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};${kavro_archive_component};/")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
