#pragma once

namespace plumewise::core::toml {

/// The kinds of TOML value, shared by the parsed tree (`Node`) and the document model (`Value`).
enum class ValueKind { String, Integer, Float, Boolean, Date, Time, DateTime, Array, Table };

}  // namespace plumewise::core::toml
