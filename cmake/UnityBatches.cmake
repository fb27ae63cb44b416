# plumewise_unity_batches(<target> <base dir>)
#
# Compiles the target's sources in batches: one generated file per batch includes up to
# PLUMEWISE_UNITY_BATCH sources of one folder, so the heavy headers (the standard library,
# nlohmann/json, toml++, GoogleTest) are parsed and their templates compiled once per batch
# instead of once per file. The release and test builds batch alike, so a source that only
# compiles thanks to a neighbour's include fails in both, never in one alone.
#
# Runs when the directory's CMakeLists.txt is done (cmake_language(DEFER)), so that a source
# given its own compile definitions or options there, or SKIP_UNITY_BUILD_INCLUSION, is seen and
# compiled alone. The batch files
# include their sources by paths relative to themselves, so that the compiler cache reuses them
# across clones and worktrees (CCACHE_BASEDIR); CMake's own unity build writes absolute paths.
# Sources in a folder of PLUMEWISE_FUZZED_FOLDERS (paths from the project root) carry
# libFuzzer's coverage for the fuzz targets.
set(PLUMEWISE_UNITY_BATCH 16 CACHE STRING "Sources per compiled batch (1: every source alone)")

function(plumewise_unity_batches target base_dir)
  # A deferred call reads its variables when it runs, so the arguments are spelt out now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]]
                 CALL _plumewise_write_unity_batches [[${target}]] [[${base_dir}]])")
endfunction()

# True when the source has settings of its own, which a batch would give its neighbours, or is
# kept out of batches by SKIP_UNITY_BUILD_INCLUSION (one that defines macros for the headers it
# includes, say).
function(_plumewise_source_is_special source out)
  set(special FALSE)
  foreach(property COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES GENERATED
                   SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(value ${source} ${property})
    if(value)
      set(special TRUE)
    endif()
  endforeach()
  set(${out} ${special} PARENT_SCOPE)
endfunction()

function(_plumewise_is_fuzzed source out)
  set(fuzzed FALSE)
  if(PLUMEWISE_FUZZ_COVERAGE)
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${folder})
    foreach(fuzzed_folder ${PLUMEWISE_FUZZED_FOLDERS})
      if(folder STREQUAL fuzzed_folder OR folder MATCHES "^${fuzzed_folder}/")
        set(fuzzed TRUE)
      endif()
    endforeach()
  endif()
  set(${out} ${fuzzed} PARENT_SCOPE)
endfunction()

# Rewrites the file only when its content changes, so that configuring again rebuilds nothing.
function(_plumewise_write_if_changed file content)
  if(EXISTS ${file})
    file(READ ${file} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${file} "${content}")
endfunction()

function(_plumewise_write_unity_batches target base_dir)
  get_target_property(sources ${target} SOURCES)
  set(folders "")
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
    _plumewise_is_fuzzed(${source} fuzzed)
    _plumewise_source_is_special(${source} special)
    if(NOT source MATCHES "\\.cpp$" OR special OR PLUMEWISE_UNITY_BATCH LESS_EQUAL 1)
      if(fuzzed)
        set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
      endif()
      continue()
    endif()
    file(RELATIVE_PATH relative ${base_dir} ${source})
    get_filename_component(folder ${relative} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    list(APPEND folders ${key})
    list(APPEND folder_${key} ${source})
    set(fuzzed_${key} ${fuzzed})
  endforeach()
  list(REMOVE_DUPLICATES folders)

  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  foreach(key ${folders})
    set(members ${folder_${key}})
    list(SORT members)
    list(LENGTH members count)
    if(count EQUAL 1)
      if(fuzzed_${key})
        set_property(SOURCE ${members} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
      endif()
      continue()
    endif()
    # Batches of even size: nine sources make five and four, not eight and one.
    math(EXPR batches "(${count} + ${PLUMEWISE_UNITY_BATCH} - 1) / ${PLUMEWISE_UNITY_BATCH}")
    math(EXPR per_batch "(${count} + ${batches} - 1) / ${batches}")
    set(index 0)
    set(batch 0)
    set(content "")
    foreach(member ${members})
      file(RELATIVE_PATH include_path ${batch_dir} ${member})
      string(APPEND content "#include \"${include_path}\"\n")
      math(EXPR index "${index} + 1")
      math(EXPR remainder "${index} % ${per_batch}")
      if(remainder EQUAL 0 OR index EQUAL count)
        set(batch_file ${batch_dir}/${key}_${batch}.cpp)
        _plumewise_write_if_changed(${batch_file} "${content}")
        target_sources(${target} PRIVATE ${batch_file})
        if(fuzzed_${key})
          set_property(SOURCE ${batch_file} APPEND PROPERTY COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
        endif()
        math(EXPR batch "${batch} + 1")
        set(content "")
      endif()
    endforeach()
    set_source_files_properties(${members} PROPERTIES HEADER_FILE_ONLY ON)
  endforeach()
endfunction()
