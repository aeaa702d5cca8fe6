# Instrumented builds, one convention for all targets (the core, the tests, the plug-in, the
# host), so that nothing runs uninstrumented between them (gcc or clang):
#   DORVAK_SANITIZE  AddressSanitizer + UndefinedBehaviorSanitizer, stopping at the first report.
#   DORVAK_FUZZ      the same, plus the libFuzzer targets of tests/fuzz (needs clang).
# Floating-point division by zero stays allowed: the solvers rely on IEEE results there.
option(DORVAK_SANITIZE "Build everything with ASan and UBSan" OFF)
option(DORVAK_FUZZ "Also build the libFuzzer targets (clang)" OFF)

if(DORVAK_SANITIZE OR DORVAK_FUZZ)
  # float-cast-overflow is part of clang's undefined set but not of gcc's.
  set(dorvak_sanitizers -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
  add_compile_options(${dorvak_sanitizers} -fno-omit-frame-pointer -g)
  # Optimised but with Eigen's index checks (no NDEBUG), unless a build type is asked for (the
  # fuzz build is Release: executions per second count there).
  if(NOT CMAKE_BUILD_TYPE)
    add_compile_options(-O2)
  endif()
  add_link_options(${dorvak_sanitizers})
  if(DORVAK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "DORVAK_FUZZ needs clang (configure with CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link
      -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz_coverage_ignorelist.txt)
  endif()
endif()

# Numeric code is all loops over indices and floating-point tests: libFuzzer's tracing of its
# integer comparisons finds nothing there a fuzzer could steer by (the input is parsed in the
# targets and gateways, which keep it) and took over half of each execution. Of UBSan's checks
# it leaves out the three on every pointer (null, alignment, pointer-overflow), which made the
# fuzzed solver about 1.8 times slower: the address sanitizer and the crash handler still see
# any access through a null or stray pointer, and `make sanitize` runs the core with all checks.
function(dorvak_fuzz_numeric target)
  if(DORVAK_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize-coverage=trace-cmp
                           -fno-sanitize=null,alignment,pointer-overflow)
  endif()
endfunction()
