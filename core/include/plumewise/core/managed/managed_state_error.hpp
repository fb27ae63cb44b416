#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace plumewise::core::managed {

/// Why managed settings or a signed managed state were not accepted. `what()` is the display:
/// the kind's prefix followed by the message.
class ManagedStateError : public std::runtime_error {
public:
    enum class Kind {
        Settings,     ///< "managed settings: "
        BadEnvelope,  ///< "managed state envelope: "
        Unsigned,     ///< "managed state is not signed by a pinned key: "
        Refused,      ///< "managed state refused: "
    };

    ManagedStateError(Kind kind, std::string message);

    static ManagedStateError settings(std::string message) { return {Kind::Settings, std::move(message)}; }
    static ManagedStateError bad_envelope(std::string message) { return {Kind::BadEnvelope, std::move(message)}; }
    static ManagedStateError not_signed(std::string message) { return {Kind::Unsigned, std::move(message)}; }
    static ManagedStateError refused(std::string message) { return {Kind::Refused, std::move(message)}; }

    Kind kind() const { return kind_; }
    /// The message without the prefix.
    const std::string& message() const { return message_; }

    static std::string_view prefix(Kind kind);

private:
    Kind kind_;
    std::string message_;
};

/// A value of managed mode or the reason it couldn't be had.
template <class T>
class ManagedResult {
public:
    ManagedResult(T value) : outcome_(std::move(value)) {}
    ManagedResult(ManagedStateError error) : outcome_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(outcome_); }
    const T& value() const& { return std::get<T>(outcome_); }
    T&& value() && { return std::get<T>(std::move(outcome_)); }
    const ManagedStateError& error() const { return std::get<ManagedStateError>(outcome_); }

private:
    std::variant<T, ManagedStateError> outcome_;
};

}  // namespace plumewise::core::managed
