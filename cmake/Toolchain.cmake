# Compiler launcher, warnings and sanitizers shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The base folder lets clones and worktrees in other places share one cache: paths below it are
  # hashed relative to it. A flag that holds an absolute path (a -D of a source or build path)
  # still differs between checkouts, so such a flag goes only to the one file that needs it. Depend
  # mode takes the headers from the compiler's -MD output instead of running the preprocessor on
  # every miss. A fresh clone's files are seconds old, which ccache takes for a header changed
  # during the build unless their times are left out. The test programs' precompiled header
  # (cmake/TestHeaders.cmake) is cached only with the last two settings.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=include_file_mtime,include_file_ctime,pch_defines,time_macros
      CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 ${CCACHE_PROGRAM})
endif()

add_library(plumewise_warnings INTERFACE)
target_compile_options(plumewise_warnings INTERFACE -Wall -Wextra
                       # Designated initializers may leave members at their defaults.
                       -Wno-missing-field-initializers)
# GCC 12 at -O2 warns inside char_traits.h wherever `"literal" + std::string` is inlined (array
# bounds, overflow, overlapping copies): its known false positives for that pattern, not faults of
# ours.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(plumewise_warnings INTERFACE -Wno-stringop-overflow -Wno-array-bounds -Wno-restrict)
endif()
# In a batch of sources (cmake/UnityBatches.cmake) each source is an included file, where GCC
# warns about a class of ours holding a type of the source's anonymous namespace; compiled alone,
# the same source draws no warning, and the batch is one translation unit all the same.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(plumewise_warnings INTERFACE -Wno-subobject-linkage)
endif()
if(PLUMEWISE_WERROR)
  target_compile_options(plumewise_warnings INTERFACE -Werror)
endif()

if(PLUMEWISE_SANITIZE)
  # Without UBSan's null and alignment checks: they instrument every pointer access with a record
  # of static data holding pointers, which tripled the data the loader relocates at each start of
  # a test program (a third of a test run is such starts) and cost a fifth of the compile time.
  # AddressSanitizer reports a null access itself (as a SEGV with its stack).
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=null,alignment
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizer build's programs are linked at a fixed address: the instrumentation's static
  # data is millions of pointers, which the loader would otherwise relocate, page by page, at every
  # start of a program the tests start thousands of times. Only the tests run this build.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# lld links the large sanitizer test programs several times faster than the default linker.
find_program(LLD_PROGRAM ld.lld)
if(LLD_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_link_options(-fuse-ld=lld)
endif()

# Start-up: every command, `--version` included, pays for relocating the program before main.
# Packed relative relocations (DT_RELR) shrink the table the loader walks; -O1 optimises the
# symbol hash table. The foundation's and the framework's archive symbols are never exported, so a
# shared library that a program loads never binds to our definitions of its own functions
# (foundation/platform/on_demand_library.hpp). Only those archives: the sanitizer runtime is an
# archive too, and must export its allocator.
add_link_options(-Wl,-O1 -Wl,--exclude-libs,libplumewise_foundation.a:libplumewise_framework.a)
# GNU ld links the release build; the lld of the sanitizer build is too old for DT_RELR.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_link_options(-Wl,-z,pack-relative-relocs)
endif()
# The C++ runtime is linked in too, so that the loader binds only the C library at start-up. The
# sanitizer runtime intercepts the shared runtime's exception entry points, so its build keeps it.
if(NOT PLUMEWISE_SANITIZE)
  add_link_options(-static-libstdc++ -static-libgcc)
endif()
