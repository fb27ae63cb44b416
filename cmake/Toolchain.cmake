# Compiler launcher, warnings and sanitizers shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Precompiled headers need these sloppiness settings to be cached at all; the base
  # folder lets clones and worktrees in other places share one cache. Depend mode takes the
  # headers from the compiler's -MD output instead of running the preprocessor on every miss.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1
      ${CCACHE_PROGRAM})
endif()

add_library(plumewise_warnings INTERFACE)
target_compile_options(plumewise_warnings INTERFACE -Wall -Wextra
                       # Designated initializers may leave members at their defaults.
                       -Wno-missing-field-initializers)
if(PLUMEWISE_WERROR)
  target_compile_options(plumewise_warnings INTERFACE -Werror)
endif()

if(PLUMEWISE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(PLUMEWISE_FUZZ)
  # libFuzzer's coverage in every object; only the fuzz programs link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Without the timestamp a precompiled header is the same file in every build, so the
  # compiler cache can reuse the objects built with it.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# lld links the large sanitizer test programs several times faster than the default linker.
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_link_options(-fuse-ld=lld)
endif()

# Start-up: every command, `--version` included, pays for relocating the program before main.
# Packed relative relocations (DT_RELR) shrink the table the loader walks; -O1 optimises the
# symbol hash table. The framework archive's symbols are never exported, so a shared library that
# a program loads never binds to our definitions of its own functions (platform/on_demand_library.hpp).
# Only that archive: the sanitizer runtime is an archive too, and must export its allocator.
add_link_options(-Wl,-O1 -Wl,--exclude-libs,libplumewise_framework.a)
# GNU ld links the release build; the lld of the sanitizer build is too old for DT_RELR.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()
