# `cmake --install <build> --prefix <dir>`: the program in <dir>/bin and, in <dir>/share/doc/plumewise,
# the licence notices of what it carries inside: the report fonts, and the Debian copyright files of
# the libraries it links statically or compiles in from headers, read at install time. Libraries it
# loads from the system at run time (libcurl, libcrypto, libarchive) bring their own notices.
include(GNUInstallDirs)

install(TARGETS plumewise RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(notice_dir ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/agents/evals/src/scorecard/fonts/LICENSE DESTINATION ${notice_dir}
        RENAME ibm-plex-fonts.LICENSE)

# The Debian package whose files the build takes each library from: static archives (SQLite, libyaml,
# PCRE2, zlib, cmark-gfm, Boost.URL), sources compiled in (fmt, spdlog), header-only libraries.
set(PLUMEWISE_NOTICE_PACKAGES
    libsqlite3-dev libyaml-dev libpcre2-dev zlib1g-dev libcmark-gfm-dev libboost1.81-dev libfmt-dev libspdlog-dev
    nlohmann-json3-dev libtomlplusplus-dev libhowardhinnant-date-dev libdtl-dev libcpp-httplib-dev)
set(notices)
foreach(package ${PLUMEWISE_NOTICE_PACKAGES})
  list(APPEND notices "${package}=/usr/share/doc/${package}/copyright")
endforeach()
# valijson comes unpacked into the build tree (scripts/setup), its notice with it.
get_filename_component(valijson_usr "${valijson_DIR}/../../.." ABSOLUTE)
list(APPEND notices "libvalijson-dev=${valijson_usr}/share/doc/libvalijson-dev/copyright")
# The C++ runtime (and libgcc, under the same notice) is linked in too: the package that holds the
# compiler's libstdc++.a.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.a OUTPUT_VARIABLE runtime_archive
                OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(runtime_archive "${runtime_archive}" REALPATH)
execute_process(COMMAND dpkg-query -S "${runtime_archive}" OUTPUT_VARIABLE runtime_owner ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(runtime_owner MATCHES "^([^:]+)")
  list(APPEND notices "${CMAKE_MATCH_1}=/usr/share/doc/${CMAKE_MATCH_1}/copyright")
else()
  list(APPEND notices "the C++ runtime=${runtime_archive}: no Debian package")
endif()

set(missing)
foreach(notice ${notices})
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${notice}")
  if(EXISTS "${CMAKE_MATCH_2}")
    install(FILES "${CMAKE_MATCH_2}" DESTINATION ${notice_dir} RENAME ${CMAKE_MATCH_1}.copyright)
  else()
    list(APPEND missing "${CMAKE_MATCH_1} (${CMAKE_MATCH_2})")
  endif()
endforeach()
if(missing)
  string(REPLACE ";" ", " missing "${missing}")
  message(WARNING "The install rule leaves out the notices it cannot find: ${missing}")
endif()
