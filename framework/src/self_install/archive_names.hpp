#pragma once

#include <string_view>

namespace plumewise::framework::self_install {

/// The ZIP reader's own rule on top of is_safe_entry_path: no control character, none of
/// < > : " | ? *, and no component that Windows takes for a device (CON, NUL, LPT1, ...).
bool is_portable_zip_name(std::string_view name);

}  // namespace plumewise::framework::self_install
