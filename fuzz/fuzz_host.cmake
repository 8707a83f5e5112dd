# The fuzz targets' own host (the checks, the read plans, the heap watch,
# the model of the rules for finding the settings line),
# for the fuzzers and for their corpus replays in the sanitizer build alike.
include_guard(GLOBAL)
set(kavro_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(kavro_fuzz_host STATIC ${kavro_fuzz_dir}/fuzz_host.cpp ${kavro_fuzz_dir}/chunk_plan.cpp
                                   ${kavro_fuzz_dir}/line_rules_model.cpp
                                   ${kavro_fuzz_dir}/heap_watch.cpp)
target_include_directories(kavro_fuzz_host PUBLIC ${kavro_fuzz_dir} ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kavro_fuzz_host PUBLIC kavro_host_support PRIVATE kavro_linked_exports kavro_warnings)
