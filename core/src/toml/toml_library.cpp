// The one translation unit that holds toml++'s implementation, built with the settings of the
// `plumewise_tomlplusplus` target (TOML 1.1 features on).
//
// The parser checks some of its assumptions with assertions that abort, and a release build
// turns them into optimiser assumptions; a table header that opens with a character no key can
// start with ("[=a]") breaks one. Here every such check fails as a syntax error of the text.
#undef NDEBUG
namespace plumewise::core::toml {
[[noreturn]] void refuse_unreadable_text();
}
#define TOML_ASSERT(expr) ((expr) ? static_cast<void>(0) : ::plumewise::core::toml::refuse_unreadable_text())
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>

namespace plumewise::core::toml {
void refuse_unreadable_text() {
    throw ::toml::parse_error("the text is not a TOML document this parser can read", ::toml::source_position{});
}
}  // namespace plumewise::core::toml
