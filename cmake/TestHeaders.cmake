# plumewise_test_headers(<target>)
#
# A test program precompiles the headers nearly every test includes: GoogleTest and GoogleMock,
# nlohmann/json and the standard library's common headers, which otherwise take most of a test
# file's compile time. Test sources build only in the test build, where the header is always
# there, so a test that forgets one of these includes still compiles wherever it is built. The
# test sources are batched as well (cmake/UnityBatches.cmake), so each batch of a folder's tests
# starts from the header: the files of one test folder share a translation unit, and so keep
# their helpers, fixtures and constants under names of their own.
function(plumewise_test_headers target)
  target_precompile_headers(${target} PRIVATE
    <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp>
    <algorithm> <chrono> <filesystem> <fstream> <functional> <map> <memory> <optional> <set>
    <sstream> <string> <string_view> <thread> <variant> <vector>)
  # The compiler cache takes a precompiled header only without its time stamp and with these
  # sloppiness settings (cmake/Toolchain.cmake).
  if(CCACHE_PROGRAM AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()
