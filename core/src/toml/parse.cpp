#include "plumewise/core/toml/parse.hpp"

#include "plumewise/core/toml/error.hpp"
#include "toml/nesting_check.hpp"

namespace plumewise::core::toml {

::toml::table parse_toml(std::string_view text) {
    check_nesting(text);
    try {
        return ::toml::parse(text);
    } catch (const ::toml::parse_error& error) {
        const auto& begin = error.source().begin;
        std::optional<SourcePosition> position;
        if (begin.line != 0) position = SourcePosition{begin.line, begin.column};
        throw read_error(std::string(error.description()), position);
    }
}

}  // namespace plumewise::core::toml
