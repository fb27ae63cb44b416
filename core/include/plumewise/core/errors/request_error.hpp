#pragma once

// The refusal of what a command asked, by an engine the command calls once, where ServiceError's
// kinds do not say enough: the command line ends the command with the error of the same kind.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core {

class RequestError : public std::runtime_error {
public:
    enum class Kind { InvalidSource, Config, Validation, Io, InvalidSemver, InvalidIdentifier };

    static RequestError invalid_source(std::string detail) { return {Kind::InvalidSource, std::move(detail)}; }
    static RequestError config(std::string detail) { return {Kind::Config, std::move(detail)}; }
    static RequestError validation(std::string detail) { return {Kind::Validation, std::move(detail)}; }
    static RequestError io(IoError error) {
        RequestError made(Kind::Io, error.message());
        made.io_ = std::move(error);
        return made;
    }
    static RequestError invalid_semver(std::string detail) { return {Kind::InvalidSemver, std::move(detail)}; }
    static RequestError invalid_identifier(std::string detail) { return {Kind::InvalidIdentifier, std::move(detail)}; }

    Kind kind() const { return kind_; }
    /// The I/O error of kind Io, else none.
    const IoError* io_error() const { return io_ ? &*io_ : nullptr; }

private:
    RequestError(Kind kind, std::string detail) : std::runtime_error(std::move(detail)), kind_(kind) {}

    Kind kind_;
    std::optional<IoError> io_;
};

}  // namespace plumewise::core
