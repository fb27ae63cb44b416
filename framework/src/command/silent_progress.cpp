/*
 * Gives callers that show no progress a reporter whose methods all do nothing, so they need no
 * null test.
 */
#include <cstdint>
#include <optional>
#include <string_view>

#include "plumewise/framework/command/run_context.hpp"

namespace plumewise::framework::command {

namespace {

class SilentProgress final : public ProgressReporter {
public:
    void start(std::string_view, std::optional<std::uint64_t>) override {}
    void advance(std::uint64_t) override {}
    void set_message(std::string_view) override {}
    void finish(std::string_view) override {}
    void abandon() override {}
};

}  // namespace

ProgressReporter& silent_progress() {
    // Built on the first call and shared by all later ones, which is harmless because it holds no
    // state.
    static SilentProgress silent;
    return silent;
}

}  // namespace plumewise::framework::command
