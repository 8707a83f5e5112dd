# How the sanitised builds compile and link: the whole tree of the asan
# preset (the library and the tests that load it) and the fuzz targets of the
# fuzz preset, with GCC and clang alike. AddressSanitizer and
# UndefinedBehaviorSanitizer, and any finding ends the run. GCC's "undefined"
# group leaves out float-cast-overflow, which the fftscale conversion needs
# watched, so it is named. What they stop at when run (ASAN_OPTIONS,
# UBSAN_OPTIONS) is the `sanitized` test preset's environment.
set(kavro_sanitizer_flags -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
                          -fno-omit-frame-pointer)

# The fuzz preset's instrumentation of the code a fuzzer steers by: the
# library's own build for the fuzzers and the host-side libraries above it,
# with the sanitizers, and llvm-cov's counters in the coverage build.
option(KAVRO_FUZZ_COVERAGE "Also instrument the fuzz targets for llvm-cov source coverage" OFF)
set(kavro_fuzz_coverage_flags)
if(KAVRO_FUZZ_COVERAGE)
  set(kavro_fuzz_coverage_flags -fprofile-instr-generate -fcoverage-mapping)
endif()
set(kavro_fuzz_instrumentation -fsanitize=fuzzer-no-link ${kavro_sanitizer_flags} ${kavro_fuzz_coverage_flags})
