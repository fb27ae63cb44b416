#pragma once

#include <string>

namespace plumewise::core::index {

/// Whether the user's OPENAI_API_KEY may be sent to the embeddings endpoint at `base_url`:
/// always when OPENAI_BASE_URL is set (the user chose the endpoint), else only over https or to
/// this machine, so that a cloned project cannot collect the key by naming a host of its own.
bool embedding_key_may_go_to(const std::string& base_url);

/// Why the key is kept from `base_url` (shown without its credentials).
std::string embedding_key_refusal(const std::string& base_url);

}  // namespace plumewise::core::index
