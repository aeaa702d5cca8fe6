# Installs the library into a scratch prefix, checks that only the public headers HEADERS went
# in and that each compiles alone against the package (found without Eigen unless NEED_EIGEN),
# then builds examples/cpp and tests/consumer (a program with helpers named like the library's
# own) against it.
set(prefix ${BIN}/install-test/prefix)
set(work ${BIN}/install-test/example)
set(alone ${BIN}/install-test/headers)
set(consumer ${BIN}/install-test/consumer)
file(REMOVE_RECURSE ${BIN}/install-test)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BIN} --prefix ${prefix})

file(GLOB_RECURSE installed RELATIVE ${prefix}/include ${prefix}/include/*)
set(expected)
foreach(header ${HEADERS})
  get_filename_component(name ${header} NAME)
  list(APPEND expected dorvak/${name})
endforeach()
list(SORT installed)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed headers: ${installed}\nexpected: ${expected}")
endif()

# One translation unit per public header, with nothing but the package's include path.
set(units)
foreach(header ${expected})
  string(MAKE_C_IDENTIFIER ${header} unit)
  file(WRITE ${alone}/${unit}.cpp "#include <${header}>\n")
  list(APPEND units ${unit}.cpp)
endforeach()
file(WRITE ${alone}/CMakeLists.txt "cmake_minimum_required(VERSION 3.16)
project(headers_alone CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(dorvak REQUIRED)
add_library(headers_alone OBJECT ${units})
target_link_libraries(headers_alone PRIVATE dorvak::dorvak)\n")
set(no_eigen)
if(NOT NEED_EIGEN)
  set(no_eigen -DCMAKE_DISABLE_FIND_PACKAGE_Eigen3=ON)
endif()
run(${CMAKE_COMMAND} -S ${alone} -B ${alone}/build -DCMAKE_PREFIX_PATH=${prefix} ${no_eigen})
run(${CMAKE_COMMAND} --build ${alone}/build)

run(${CMAKE_COMMAND} -S ${SRC}/examples/cpp -B ${work} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${work})
run(${work}/pose_example)
message("${out}")
run(${work}/ransac_example)
message("${out}")
# The README shows the estimator's example as it is.
file(READ ${SRC}/README.md readme)
file(READ ${SRC}/examples/cpp/ransac_example.cpp example)
string(FIND "${readme}" "${example}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "README.md does not show examples/cpp/ransac_example.cpp as it is")
endif()

run(${CMAKE_COMMAND} -S ${SRC}/tests/consumer -B ${consumer} -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${consumer})
run(${consumer}/consumer)
message("${out}")
