#pragma once

// The parser keeps every scalar as text. This layer types scalars by the YAML 1.2 core schema,
// so that readers tell strings from numbers, booleans and nulls.

#include <exception>
#include <new>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "plumewise/core/yaml/yaml_loader.hpp"
#include "plumewise/core/yaml/yaml_node.hpp"

namespace plumewise::core::yaml {

enum class Kind { Null, Bool, Int, Float, String, Sequence, Mapping };

/// The kind of a node: quoted and explicitly tagged scalars by their tag, plain scalars by the
/// core schema (null, true/false, integers, floats, .inf, .nan; anything else, dates too, text).
Kind kind_of(const Node& node);

/// The kind as the reader names it in type errors: "a string", "a boolean", ...
std::string_view describe(Kind kind);

/// The node as a JSON value with its typed scalars.
nlohmann::ordered_json to_json(const Node& node);

/// Runs `read` and turns any standard exception it lets out (out of memory among them) into a
/// read error, so that a reader's callers meet only the errors it promises.
template <typename Read>
auto guard_read(Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const ServiceError& error) {
        if (error.kind() == ServiceError::Kind::YamlRead) throw;
        throw read_error(error.what());
    } catch (const std::bad_alloc&) {
        throw read_error("out of memory");
    } catch (const std::exception& error) {
        throw read_error(error.what());
    }
}

}  // namespace plumewise::core::yaml
