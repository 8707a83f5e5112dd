# Installation for host developers: the shared library, the one public
# header, a CMake package (find_package(KAVRO_USBinterface) gives the target
# KAVRO_USBinterface::KAVRO_USBinterface) and a pkg-config file. Tests, tools'
# internals, the field tables and the sources' own headers stay out: a host
# sees only what include/KAVRO_USBinterface.h declares.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(kavro_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/KAVRO_USBinterface)

# INCLUDES DESTINATION gives the exported target its include directory, so a
# host that links the target needs nothing else to compile against it.
install(TARGETS KAVRO_USBinterface
  EXPORT KAVRO_USBinterfaceTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/KAVRO_USBinterface.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

install(EXPORT KAVRO_USBinterfaceTargets
  NAMESPACE KAVRO_USBinterface::
  DESTINATION ${kavro_package_dir} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KAVRO_USBinterfaceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KAVRO_USBinterfaceConfig.cmake
  INSTALL_DESTINATION ${kavro_package_dir})
# Hosts written for 1.x keep working with any later 1.x; a 2.x would change
# what the exports promise. The version file also turns away a host built
# for the other pointer size.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KAVRO_USBinterfaceConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KAVRO_USBinterfaceConfig.cmake
              ${PROJECT_BINARY_DIR}/KAVRO_USBinterfaceConfigVersion.cmake
  DESTINATION ${kavro_package_dir} COMPONENT Development)

# The .pc file finds its prefix from where it lies (pkg-config's pcfiledir),
# so `cmake --install --prefix`, DESTDIR or a moved tree all give paths that
# exist. Absolute install directories are kept as they are.
file(RELATIVE_PATH kavro_pc_to_prefix /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" kavro_pc_to_prefix "${kavro_pc_to_prefix}")
set(kavro_pc_prefix "\${pcfiledir}/${kavro_pc_to_prefix}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(kavro_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(kavro_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(kavro_pc_prefix "${CMAKE_INSTALL_PREFIX}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/KAVRO_USBinterface.pc.in
  ${PROJECT_BINARY_DIR}/KAVRO_USBinterface.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/KAVRO_USBinterface.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
