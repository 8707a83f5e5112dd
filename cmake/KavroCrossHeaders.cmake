# Header-only libraries of the build machine for a cross build. kavro-sp uses
# CLI11 and RapidJSON, which Debian installs under /usr/include. Adding
# /usr/include itself to a cross build would pull glibc's headers in front of
# the target's, so the build tree gets an include folder of its own that holds
# only links to those two libraries, and the tool's find results point there.
get_property(kavro_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT kavro_in_try_compile)
  set(kavro_cross_include_dir ${CMAKE_BINARY_DIR}/cross-include)
  foreach(library CLI rapidjson)
    if(EXISTS /usr/include/${library} AND NOT EXISTS ${kavro_cross_include_dir}/${library})
      file(MAKE_DIRECTORY ${kavro_cross_include_dir})
      file(CREATE_LINK /usr/include/${library} ${kavro_cross_include_dir}/${library} SYMBOLIC)
    endif()
  endforeach()
  # The target's own find roots never contain the build tree, so the tool's
  # searches are answered here instead of searched.
  # A result cached as not found by an earlier run is replaced.
  set(KAVRO_THIRD_PARTY_INCLUDE_DIR ${kavro_cross_include_dir} CACHE PATH "")
  if(EXISTS ${kavro_cross_include_dir}/CLI/CLI.hpp AND NOT KAVRO_CLI11_INCLUDE_DIR)
    set(KAVRO_CLI11_INCLUDE_DIR ${kavro_cross_include_dir} CACHE PATH "" FORCE)
  endif()
  if(EXISTS ${kavro_cross_include_dir}/rapidjson/reader.h AND NOT KAVRO_RAPIDJSON_INCLUDE_DIR)
    set(KAVRO_RAPIDJSON_INCLUDE_DIR ${kavro_cross_include_dir} CACHE PATH "" FORCE)
  endif()
endif()
