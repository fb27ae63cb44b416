// The one translation unit that holds toml++'s implementation, built with the settings of the
// `plumewise_tomlplusplus` target (TOML 1.1 features on).
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
