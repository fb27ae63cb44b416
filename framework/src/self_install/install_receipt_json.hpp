#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "plumewise/framework/self_install/install_receipt.hpp"

namespace plumewise::framework::self_install {

/// A path as JSON text. Throws std::runtime_error "path contains invalid UTF-8 characters".
std::string json_path_text(const std::filesystem::path& path);

/// The receipt's JSON object, keys in their fixed order. Throws std::runtime_error for a path
/// that is not UTF-8.
nlohmann::ordered_json receipt_json(const InstallReceipt& receipt);

/// The receipt in `text`, strictly read. Throws json_input::JsonReadError with the problem and its
/// place; the schema version is not judged here.
InstallReceipt parse_install_receipt(std::string_view text);

}  // namespace plumewise::framework::self_install
