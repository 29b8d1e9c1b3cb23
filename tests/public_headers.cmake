# Fails when a source of the programs' entry folders (cli/, python/)
# includes a header of the engine or the codec that is not one of their
# public ones: those folders reach the engine only through its public face.
# usage: cmake -DSOURCE_DIR=<the project's root> -P public_headers.cmake
cmake_minimum_required(VERSION 3.25)
set(public engine.h settings.h convert.h files.h page_ends.h codec.h page.h setting_values.h)

set(inner)
foreach(room engine codec)
  file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR}/${room} ${SOURCE_DIR}/${room}/*.h)
  list(APPEND inner ${headers})
endforeach()
list(REMOVE_ITEM inner ${public})

set(faults)
file(GLOB_RECURSE sources ${SOURCE_DIR}/cli/*.cpp ${SOURCE_DIR}/cli/*.h ${SOURCE_DIR}/python/*.cpp
     ${SOURCE_DIR}/python/*.h)
foreach(source ${sources})
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    if(name IN_LIST inner)
      file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
      list(APPEND faults "${where} includes ${name}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "${count} includes of private headers of the engine or the codec:\n  ${text}")
endif()
