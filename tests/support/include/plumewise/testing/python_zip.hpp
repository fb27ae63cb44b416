#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "plumewise/testing/program_run.hpp"

namespace plumewise::testing {

// Writes a ZIP of `files` (name -> content) to `archive` with Python's zipfile module; a
// name of its own, since release_archives.hpp writes ZIPs of typed entries.
inline void write_zip_of_files(const std::filesystem::path& archive, const std::map<std::string, std::string>& files) {
    nlohmann::json entries = files;
    const ProgramResult result = run_program(
        {.argv = {"python3", "-c",
                  "import json,sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
                  "[z.writestr(n,c) for n,c in json.loads(sys.argv[2]).items()]\nz.close()",
                  archive.string(), entries.dump()}});
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

}  // namespace plumewise::testing
