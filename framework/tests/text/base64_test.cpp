#include "plumewise/framework/text/base64.hpp"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "plumewise/testing/program_run.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::framework::text {
namespace {

// What coreutils writes for the same bytes, without line breaks.
std::string coreutils_base64(const std::string& bytes) {
    testing::ScratchDir dir;
    const auto file = dir.write("bytes", bytes);
    const testing::ProgramResult result = testing::run_program({.argv = {"base64", "-w0", file.string()}});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result.out;
}

TEST(Base64, AgreesWithCoreutils) {
    EXPECT_EQ(base64_encode(std::string("\x00\xff", 2)), "AP8=");
    for (const std::string bytes : {"", "f", "fo", "foo", "foob", "fooba"}) {
        EXPECT_EQ(base64_encode(bytes), coreutils_base64(bytes)) << bytes.size();
    }
    std::mt19937 random(7);
    std::string large(1 << 20, '\0');
    for (char& c : large) c = static_cast<char>(random());
    EXPECT_EQ(base64_encode(large), coreutils_base64(large));
}

}  // namespace
}  // namespace plumewise::framework::text
