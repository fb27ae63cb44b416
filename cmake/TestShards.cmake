# plumewise_test_shards(<target> <prefix> <tests per shard> <sources>...)
#
# Registers the GoogleTest program <target> with CTest as shards of about <tests per shard> test
# cases each (counted from the TEST lines of <sources>), named <prefix>shard-K-of-N, each running
# its share of the program's tests in one process (GoogleTest's GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX). A sanitizer-built test program takes about a second to start, mostly the
# loader applying millions of relocations, and one process per test case made that start the
# larger part of the whole suite's time on two cores. Tests therefore leave the process as they
# found it: environment, working folder and umask are put back (tests/support ScopedEnv).
#
# With -DPLUMEWISE_TEST_EACH=ON every test case is its own CTest entry instead (slower, but
# `ctest -R Suite.Case` then picks one); a single case also runs as
# `build-test/bin/<program> --gtest_filter=Suite.Case`.
#
# LeakSanitizer's exit scan of clang 14 reads the dynamic TLS records that glibc 2.36 keeps for
# libraries opened on first use, and crashes on a stale one ("Tracer caught signal 11") in some
# orders of test cases. Without the __tls_get_addr interception it scans static TLS only.
set(PLUMEWISE_TEST_ENVIRONMENT "")
if(PLUMEWISE_SANITIZE)
  set(PLUMEWISE_TEST_ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
endif()

option(PLUMEWISE_TEST_EACH "Register every test case with CTest on its own instead of in shards" OFF)

function(plumewise_test_shards target prefix per_shard)
  if(PLUMEWISE_TEST_EACH)
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${prefix}"
                         PROPERTIES ENVIRONMENT "${PLUMEWISE_TEST_ENVIRONMENT}")
    return()
  endif()
  set(cases 0)
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} lines REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST)\\(")
    list(LENGTH lines count)
    math(EXPR cases "${cases} + ${count}")
  endforeach()
  math(EXPR shards "(${cases} + ${per_shard} - 1) / ${per_shard}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  foreach(shard RANGE 1 ${shards})
    math(EXPR index "${shard} - 1")
    set(name ${prefix}shard-${shard}-of-${shards})
    add_test(NAME ${name} COMMAND ${target} --gtest_brief=1)
    # A shard holds many cases, so it gets the time of many; a case that hangs still ends it.
    set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};${PLUMEWISE_TEST_ENVIRONMENT}"
      TIMEOUT 1200)
  endforeach()
endfunction()
