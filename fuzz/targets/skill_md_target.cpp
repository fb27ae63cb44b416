// The SKILL.md readers over any text: the delimiter finder, the lenient reader and the strict
// reading of the block. Each may refuse the text with its documented error, nothing else.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/skill_frontmatter.hpp"
#include "plumewise/core/model/skill_md.hpp"
#include "plumewise/core/validation/skill_validation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plumewise::core;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        model::parse_skill_md(text);
    } catch (const ServiceError&) {
    }
    if (const std::optional<std::string> block = model::frontmatter_between_delimiter_lines(text)) {
        try {
            validation::read_frontmatter_strictly(*block);
        } catch (const ServiceError&) {
        }
    }
    return 0;
}
