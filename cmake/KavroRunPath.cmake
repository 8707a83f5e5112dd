# Where the build tree's programs find the shared library, and how they find
# it once installed: by the same run path, $ORIGIN/../lib, with the library
# in lib/ beside bin/ in the build tree as in a prefix.
#
# A program whose run path differs between the two is rewritten when it is
# installed, and CMake leaves room for the rewrite in the build tree's run
# path with a trailing ':'. That is an empty entry, which the loader reads
# as the current folder: a build-tree kavro-sp started in a folder holding a
# libgcc_s.so.1 would run that library's code. One run path for both trees
# needs no rewrite, so no room is left.
include_guard(GLOBAL)
include(GNUInstallDirs)

# The shared library's folder in the build tree (lib/, as installed).
set(KAVRO_BUILD_LIBRARY_DIR ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR})

# A program installed to bin/: built into the build tree's bin/, with the
# installed run path in both trees.
function(kavro_installed_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR})
  if(NOT WIN32)
    file(RELATIVE_PATH bin_to_lib /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}" BUILD_WITH_INSTALL_RPATH ON)
  endif()
endfunction()
