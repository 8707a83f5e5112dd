# The version is defined once, by project() in the top CMakeLists.txt; the
# build hands it to the version resource, the shared library's file name and
# SONAME, the CMake package, the .pc file and kavro-sp. The public header
# carries it too, as macros a host's compiler reads, so the header is held
# to it here: configuring fails while the two differ.
file(STRINGS ${PROJECT_SOURCE_DIR}/include/KAVRO_USBinterface.h kavro_version_lines
     REGEX "^#define KAVRO_USBINTERFACE_VERSION")
set(kavro_header_version)
foreach(kavro_part IN ITEMS "" _MAJOR _MINOR _PATCH _TWEAK)
  set(kavro_value)
  foreach(kavro_line IN LISTS kavro_version_lines)
    if(kavro_line MATCHES "^#define KAVRO_USBINTERFACE_VERSION${kavro_part} +\"?([0-9.]+)\"?$")
      set(kavro_value ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(APPEND kavro_header_version "${kavro_part}=${kavro_value}")
endforeach()
set(kavro_project_version "=${PROJECT_VERSION}" "_MAJOR=${PROJECT_VERSION_MAJOR}" "_MINOR=${PROJECT_VERSION_MINOR}"
                          "_PATCH=${PROJECT_VERSION_PATCH}" "_TWEAK=${PROJECT_VERSION_TWEAK}")
if(NOT kavro_header_version STREQUAL kavro_project_version)
  string(REPLACE ";" "\n  KAVRO_USBINTERFACE_VERSION" kavro_found "${kavro_header_version}")
  string(REPLACE ";" "\n  KAVRO_USBINTERFACE_VERSION" kavro_wanted "${kavro_project_version}")
  message(FATAL_ERROR "the project's version is ${PROJECT_VERSION}, but include/KAVRO_USBinterface.h gives\n"
                      "  KAVRO_USBINTERFACE_VERSION${kavro_found}\ninstead of\n  KAVRO_USBINTERFACE_VERSION${kavro_wanted}")
endif()
