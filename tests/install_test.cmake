# Installs the library into a scratch prefix and builds examples/cpp against the package.
set(prefix ${BIN}/install-test/prefix)
set(work ${BIN}/install-test/example)
file(REMOVE_RECURSE ${BIN}/install-test)
foreach(step
    "${CMAKE_COMMAND};--install;${BIN};--prefix;${prefix}"
    "${CMAKE_COMMAND};-S;${SRC}/examples/cpp;-B;${work};-DCMAKE_PREFIX_PATH=${prefix};-DCMAKE_BUILD_TYPE=Release"
    "${CMAKE_COMMAND};--build;${work}"
    "${work}/pose_example")
  execute_process(COMMAND ${step} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${step} failed (${rc}):\n${out}")
  endif()
endforeach()
message("${out}")
