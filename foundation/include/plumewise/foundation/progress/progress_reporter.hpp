#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace plumewise::foundation::progress {

/// Reports the progress of a long operation. The application decides how it is shown; the
/// packages below it only call it, so the interface lives at the bottom.
class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;

    /// A new operation, with the number of steps when it is known.
    virtual void start(std::string_view label, std::optional<std::uint64_t> total) = 0;
    virtual void advance(std::uint64_t steps) = 0;
    virtual void set_message(std::string_view message) = 0;
    /// The operation ended as planned.
    virtual void finish(std::string_view message) = 0;
    /// The operation ended early; whatever was shown of it goes away.
    virtual void abandon() = 0;
};

}  // namespace plumewise::foundation::progress
