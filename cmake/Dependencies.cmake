# The Debian libraries the project builds on (scripts/debian-packages installs them).
# Each is found once here, and only while some target links it; packages link the imported
# targets they use.

find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(tomlplusplus REQUIRED)
# The files are TOML 1.1 (multi-line inline tables with trailing commas, times without seconds,
# \e and \xHH escapes). The packaged library's parser reads 1.0 only, so the core compiles
# toml++'s implementation itself (core/src/toml/toml_library.cpp) with the 1.1 features on, and
# every file that includes toml++ sees the same settings through this target.
add_library(plumewise_tomlplusplus INTERFACE)
target_compile_definitions(plumewise_tomlplusplus INTERFACE TOML_HEADER_ONLY=0 TOML_ENABLE_UNRELEASED_FEATURES=1)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS url)
find_package(date REQUIRED)
# Header-only JSON Schema validation for structured agent replies, with exceptions switched on.
# scripts/setup unpacks its Debian package into the build tree and names that copy in valijson_DIR:
# the installed package would bring every JSON library it has an adapter for.
find_package(valijson CONFIG)
if(NOT valijson_FOUND)
  message(FATAL_ERROR "valijson's headers are missing: scripts/setup unpacks them into the build tree "
                      "(scripts/debian-header-packages); or pass -Dvalijson_DIR=<folder of valijsonConfig.cmake>")
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
# libyaml, the reference C parser: the core builds documents from its events itself.
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
# Debian builds cpp-httplib as a library with TLS, zlib and brotli; its flags say so.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The served API renders skill documents with cmark-gfm's core renderer, no extension.
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
# Release archives (.tar.gz, .zip) are read with libarchive, which brings libxml2 and ICU with it.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

# cpp-httplib, libcrypto and libarchive are opened on their first use (foundation/platform/on_demand_library.hpp)
# rather than linked: the code compiles against their headers and build flags, and the one file
# of forwarders of each knows the soname to open, which the development link of a Debian library names.
function(plumewise_soname variable library)
  file(READ_SYMLINK "${library}" soname)
  set(${variable} "${soname}" PARENT_SCOPE)
endfunction()
plumewise_soname(PLUMEWISE_HTTPLIB_SONAME "${CPP_HTTPLIB_LINK_LIBRARIES}")
plumewise_soname(PLUMEWISE_LIBCRYPTO_SONAME "${OPENSSL_CRYPTO_LIBRARY}")
# Debian's development link of libarchive names the full version; the loader wants the major one.
plumewise_soname(libarchive_file "${LIBARCHIVE_LINK_LIBRARIES}")
string(REGEX REPLACE "^(libarchive\\.so\\.[0-9]+).*$" "\\1" PLUMEWISE_LIBARCHIVE_SONAME "${libarchive_file}")
add_library(plumewise_httplib_on_demand INTERFACE)
target_compile_options(plumewise_httplib_on_demand INTERFACE $<TARGET_PROPERTY:PkgConfig::CPP_HTTPLIB,INTERFACE_COMPILE_OPTIONS>)
target_include_directories(plumewise_httplib_on_demand INTERFACE $<TARGET_PROPERTY:PkgConfig::CPP_HTTPLIB,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(plumewise_httplib_on_demand INTERFACE ${CMAKE_DL_LIBS})
add_library(plumewise_libcrypto_on_demand INTERFACE)
target_link_libraries(plumewise_libcrypto_on_demand INTERFACE ${CMAKE_DL_LIBS})
target_include_directories(plumewise_libcrypto_on_demand SYSTEM INTERFACE ${OPENSSL_INCLUDE_DIR})
add_library(plumewise_libarchive_on_demand INTERFACE)
target_link_libraries(plumewise_libarchive_on_demand INTERFACE ${CMAKE_DL_LIBS})
target_include_directories(plumewise_libarchive_on_demand SYSTEM INTERFACE ${LIBARCHIVE_INCLUDE_DIRS})

# Start-up: the loader binding a shared object costs every command, `--version` included, so the
# libraries the program always needs are linked from Debian's static archives. Each
# plumewise::<name> target has the compile settings of the packaged target it stands for (on ELF
# the packages' dynamic-link flags only mark symbols visible) and links the archive instead.
function(plumewise_static_library name packaged archive)
  find_library(PLUMEWISE_${name}_ARCHIVE NAMES ${archive} REQUIRED)
  add_library(plumewise::${name} STATIC IMPORTED)
  set_target_properties(plumewise::${name} PROPERTIES IMPORTED_LOCATION "${PLUMEWISE_${name}_ARCHIVE}")
  foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(value ${packaged} ${property})
    if(value)
      set_property(TARGET plumewise::${name} PROPERTY ${property} "${value}")
    endif()
  endforeach()
endfunction()
plumewise_static_library(sqlite3 SQLite::SQLite3 libsqlite3.a)
plumewise_static_library(zlib ZLIB::ZLIB libz.a)
plumewise_static_library(boost_url Boost::url libboost_url.a)
plumewise_static_library(pcre2 PkgConfig::PCRE2 libpcre2-8.a)
plumewise_static_library(yaml PkgConfig::YAML libyaml.a)
plumewise_static_library(cmark_gfm PkgConfig::CMARK_GFM libcmark-gfm.a)
# SQLite's archive calls into libm (its math functions).
set_property(TARGET plumewise::sqlite3 PROPERTY INTERFACE_LINK_LIBRARIES m Threads::Threads ${CMAKE_DL_LIBS})
set_property(TARGET plumewise::boost_url PROPERTY INTERFACE_LINK_LIBRARIES Boost::headers)

# fmt and spdlog have no static archives in Debian: the foundation compiles them itself
# (foundation/src/platform/fmt_library.cpp, spdlog_library.cpp) with the packages' settings.
add_library(plumewise_fmt INTERFACE)
target_compile_definitions(plumewise_fmt INTERFACE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>)
add_library(plumewise_spdlog INTERFACE)
target_compile_definitions(plumewise_spdlog INTERFACE $<TARGET_PROPERTY:spdlog::spdlog,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(plumewise_spdlog INTERFACE plumewise_fmt Threads::Threads)

if(PLUMEWISE_TESTS)
  find_package(GTest REQUIRED)
endif()
