# Lays out the Octave package (packaging/octave/CMakeLists.txt writes the manifest) and packs it:
#   cmake -DMANIFEST=<manifest.cmake> -P tools/octave_package.cmake
include(${MANIFEST})
set(name dorvak-${PROJECT_VERSION})
set(root ${stage}/${name})
file(REMOVE_RECURSE ${stage})

configure_file(${SRC}/packaging/octave/DESCRIPTION.in ${root}/DESCRIPTION @ONLY)
configure_file(${SRC}/LICENSE ${root}/COPYING COPYONLY)
string(REPLACE ";" "\n " index "${plugins}")
file(WRITE ${root}/INDEX "dorvak >> Rolling-shutter absolute pose\nPose\n ${index}\nDemos\n dorvak_demo\n")

foreach(file ${sources} ${headers})
  configure_file(${SRC}/${file} ${root}/src/${file} COPYONLY)
endforeach()
foreach(plugin ${plugins})
  configure_file(${SRC}/gateway/${plugin}.cpp ${root}/src/gateway/${plugin}.cpp COPYONLY)
  configure_file(${SRC}/gateway/${plugin}.m ${root}/inst/${plugin}.m COPYONLY)
endforeach()
configure_file(${SRC}/packaging/octave/Makefile ${root}/src/Makefile COPYONLY)
configure_file(${SRC}/core_sources.txt ${root}/src/core_sources.txt COPYONLY)
string(REPLACE ";" " " plugin_list "${plugins}")
file(WRITE ${root}/src/plugins.mk "PLUGINS := ${plugin_list}\n")
# A script named demo would hide Octave's own demo function.
configure_file(${SRC}/examples/demo.m ${root}/inst/dorvak_demo.m COPYONLY)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${tarball} ${name}
                WORKING_DIRECTORY ${stage} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packing ${tarball} failed (${rc})")
endif()
