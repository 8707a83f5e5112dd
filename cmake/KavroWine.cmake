# Running the Windows test programs of a cross build under Wine. Included by
# the mingw-w64 toolchain files, which set KAVRO_WINE_ARCH first.
#
# Every executable target then carries wine-run.sh as its emulator, so a
# test registered as add_test(NAME foo_test COMMAND foo_test) runs under
# Wine unchanged. The Wine prefix lives in the build tree: tests neither
# depend on nor disturb the user's ~/.wine, and a 64-bit build tree has a
# 64-bit prefix of its own.
if(NOT KAVRO_WINE_ARCH)
  message(FATAL_ERROR "KavroWine.cmake: set KAVRO_WINE_ARCH (win32 or win64) before including it")
endif()

set(KAVRO_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/wine/wine-run.sh)
set(KAVRO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix CACHE PATH "Wine prefix the test programs run in")
set(KAVRO_WINE_LOADER wine CACHE STRING "Wine loader the test programs run under")
# The library is built in src/; the test programs and the tools find its DLL
# there through WINEPATH instead of needing a copy beside each of them.
set(KAVRO_WINE_DLL_PATH ${CMAKE_BINARY_DIR}/src CACHE PATH "Folder Wine searches for the library's DLL")

set(kavro_wine_options --prefix=${KAVRO_WINE_PREFIX} --arch=${KAVRO_WINE_ARCH})
set(CMAKE_CROSSCOMPILING_EMULATOR ${KAVRO_WINE_RUN} ${kavro_wine_options} --path=${KAVRO_WINE_DLL_PATH}
                                  --loader=${KAVRO_WINE_LOADER} run)

# Registers, once per build tree, the ctest fixture that creates the prefix
# and keeps one wineserver running for the whole test run (starting a server
# per program costs seconds), and stops it afterwards. Then makes every test
# already added in the calling directory use it; call it at the end of a
# directory's tests.
function(kavro_wine_use_prefix_fixture)
  get_property(registered GLOBAL PROPERTY KAVRO_WINE_FIXTURE_REGISTERED)
  if(NOT registered)
    set_property(GLOBAL PROPERTY KAVRO_WINE_FIXTURE_REGISTERED ON)
    add_test(NAME wine_prefix_start COMMAND ${KAVRO_WINE_RUN} ${kavro_wine_options} start)
    add_test(NAME wine_server_stop COMMAND ${KAVRO_WINE_RUN} ${kavro_wine_options} stop)
    set_tests_properties(wine_prefix_start PROPERTIES FIXTURES_SETUP kavro_wine)
    set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP kavro_wine)
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  list(REMOVE_ITEM tests wine_prefix_start wine_server_stop)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED kavro_wine)
  endif()
endfunction()
