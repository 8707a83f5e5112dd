# The header-only libraries the hosts use: RapidJSON (the host library's
# settings file) and CLI11 (the command lines of kavro-sp and the stand-in).
# A native Debian build finds them through their CMake packages; a cross
# build (mingw-w64, emscripten) usually cannot see the build machine's
# packages, so it may point KAVRO_THIRD_PARTY_INCLUDE_DIR at one include
# folder that holds CLI/ and rapidjson/ instead (KavroCrossHeaders.cmake
# makes one).
include_guard(GLOBAL)

set(KAVRO_THIRD_PARTY_INCLUDE_DIR "" CACHE PATH
    "An include folder holding CLI/CLI.hpp and rapidjson/reader.h, for builds that do not find their packages")

# Defines the interface target `name` for a header-only library: its CMake
# package's imported target where the package is found, else the folder
# holding `header`, remembered in the cache variable `include_dir_variable`.
function(kavro_header_only_library name package imported_target header include_dir_variable debian_package)
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} INTERFACE)
  find_package(${package} CONFIG QUIET)
  if(TARGET ${imported_target})
    target_link_libraries(${name} INTERFACE ${imported_target})
    return()
  endif()
  find_path(${include_dir_variable} ${header} HINTS ${KAVRO_THIRD_PARTY_INCLUDE_DIR})
  if(NOT ${include_dir_variable})
    message(FATAL_ERROR "The hosts need ${package} (Debian: ${debian_package}), or KAVRO_THIRD_PARTY_INCLUDE_DIR "
                        "naming a folder that holds ${header}")
  endif()
  target_include_directories(${name} SYSTEM INTERFACE ${${include_dir_variable}})
endfunction()
