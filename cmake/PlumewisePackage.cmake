# plumewise_package(<name> [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...])
#
# Declares one package of the layout: the static library plumewise_<name> from src/**.cpp with
# include/ as its public headers, and, in test builds, the test program <name>_tests from
# tests/**/*_test.cpp, registered with CTest in shards (cmake/TestShards.cmake). The library and the test program
# compile in batches of one folder's sources (cmake/UnityBatches.cmake), the test program on top of
# precompiled test headers (cmake/TestHeaders.cmake); the heavy headers stay out of the public ones
# all the same.
function(plumewise_package name)
  cmake_parse_arguments(PKG "" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
  set(lib plumewise_${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    return()  # a package without code yet
  endif()
  add_library(${lib} STATIC ${sources})
  target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${lib} PUBLIC ${PKG_DEPENDS} PRIVATE ${PKG_PRIVATE_DEPENDS} plumewise_warnings)
  plumewise_unity_batches(${lib} ${CMAKE_CURRENT_SOURCE_DIR})

  if(PLUMEWISE_TESTS)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${name}_tests PRIVATE ${lib} ${PKG_PRIVATE_DEPENDS} plumewise_test_support
                                                  plumewise_warnings)
      plumewise_test_headers(${name}_tests)
      plumewise_unity_batches(${name}_tests ${CMAKE_CURRENT_SOURCE_DIR})
      plumewise_test_shards(${name}_tests "${name}." 40 ${tests})
    endif()
    # A package with a layers.txt keeps its folders in that order and their private headers
    # their own (tests/layering/check_layering.py).
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/layers.txt)
      file(RELATIVE_PATH include_prefix ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
      add_test(NAME ${name}.Layering.FoldersKeepTheirOrderAndPrivateHeaders
               COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/layering/check_layering.py
                       ${CMAKE_CURRENT_SOURCE_DIR} ${include_prefix})
    endif()
  endif()
endfunction()
