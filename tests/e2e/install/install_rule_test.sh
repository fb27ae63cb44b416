#!/usr/bin/env bash
# `cmake --install` of the build into a scratch prefix: the program in bin/, which runs, and beside
# it in share/doc/plumewise/ the notices of what it carries, each the text its maker wrote.
#   install_rule_test.sh <build folder>
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
PLUMEWISE_NO_UPDATE_CHECK=1 "$prefix/bin/plumewise" --version | grep -q '^plumewise [0-9]'

docs="$prefix/share/doc/plumewise"
status=0
expect() {  # expect FILE TEXT: FILE under docs holds TEXT
  grep -qiF -- "$2" "$docs/$1" 2>/dev/null || { echo "$1 lacks \"$2\"" >&2; status=1; }
}
expect ibm-plex-fonts.LICENSE "SIL Open Font License"
expect libsqlite3-dev.copyright "public domain"
expect libyaml-dev.copyright "Kirill Simonov"
expect libpcre2-dev.copyright "University of Cambridge"
expect zlib1g-dev.copyright "Jean-loup Gailly"
expect libcmark-gfm-dev.copyright "John MacFarlane"
expect libboost1.81-dev.copyright "Boost Software License"
expect libfmt-dev.copyright "Victor Zverovich"
expect libspdlog-dev.copyright "Gabi Melman"
expect nlohmann-json3-dev.copyright "Niels Lohmann"
expect libtomlplusplus-dev.copyright "Mark Gillard"
expect libhowardhinnant-date-dev.copyright "Howard Hinnant"
expect libdtl-dev.copyright "Tatsuhiko Kubo"
expect libcpp-httplib-dev.copyright "Yuji Hirose"
expect libvalijson-dev.copyright "Tristan Penman"
expect libstdc++-12-dev.copyright "GCC RUNTIME LIBRARY EXCEPTION"
[ "$status" -eq 0 ] || ls "$docs" >&2
exit "$status"
