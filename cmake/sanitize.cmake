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
  add_link_options(${dorvak_sanitizers})
  if(DORVAK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "DORVAK_FUZZ needs clang (configure with CXX=clang++)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
endif()
