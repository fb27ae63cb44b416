#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/foundation/progress/progress_reporter.hpp"

namespace plumewise::framework::spec {
class ValidatedArgs;
}  // namespace plumewise::framework::spec

namespace plumewise::framework::command {

class CommandRegistry;

/// Reports the progress of a long operation of a handler; without one, handlers get a reporter
/// that shows nothing.
using ProgressReporter = foundation::progress::ProgressReporter;

/// An application-defined object that the framework hands to handlers without using it.
class RunService {
public:
    virtual ~RunService() = default;
};

/// The objects an application hands to every handler through the run context.
struct RunServices {
    std::shared_ptr<ProgressReporter> progress;
    std::shared_ptr<RunService> second;
    std::shared_ptr<RunService> third;
};

/// What a handler sees during one call: where its lines go, where a structured result goes,
/// the global option values and the application's services. The run loop and the tool bridge
/// each give their own.
class RunContext {
public:
    virtual ~RunContext() = default;

    /// The application's commands, when the caller has them.
    virtual const CommandRegistry* registry() const = 0;

    /// Prints one line; a failed write is ignored.
    virtual void print_line(std::string_view text) = 0;
    /// Prints one line and flushes it; throws std::system_error when that fails.
    virtual void print_line_flush(std::string_view text) = 0;
    /// What the context collected of the printed lines.
    virtual std::string take_output() = 0;

    /// Hands over a structured result; a context that has no use for one discards it.
    virtual void set_result(const nlohmann::json& value) = 0;
    virtual std::optional<nlohmann::json> take_result() = 0;

    /// The values of the global options, when the call came from a command line.
    virtual const spec::ValidatedArgs* global_args() const = 0;

    /// The application's progress reporter, or one that shows nothing.
    virtual ProgressReporter& progress() = 0;
    /// The application's progress reporter, when it has one.
    virtual std::shared_ptr<ProgressReporter> progress_handle() const = 0;
    /// A service of the caller's own (the tool bridge gives one); none from the command line.
    virtual std::shared_ptr<RunService> caller_service() const { return nullptr; }
    virtual RunService* second_service() const = 0;
    virtual RunService* third_service() const = 0;
};

/// The reporter that shows nothing, shared by every context without a reporter of its own.
ProgressReporter& silent_progress();

}  // namespace plumewise::framework::command
