/*
 * Maps trial statuses and isolation levels to the lower-case words that stand for them in the
 * files. Each table is built once, on first use, and handed out by reference, so every caller
 * works from the same words.
 */
#include "artifacts/artifact_names.hpp"

namespace plumewise::agents::evals::artifacts {

namespace json_input = foundation::json;

const json_input::EnumNames<TrialStatus>& status_names() {
    // Changing a word here also changes what is accepted: files written with the old word no
    // longer match the table.
    static const json_input::EnumNames<TrialStatus> names({{TrialStatus::Passed, "passed"},
                                                           {TrialStatus::Failed, "failed"},
                                                           {TrialStatus::Error, "error"},
                                                           {TrialStatus::Skipped, "skipped"}});
    return names;
}

std::string_view status_word(TrialStatus status) { return status_names().name(status); }

const json_input::EnumNames<IsolationLevel>& isolation_names() {
    static const json_input::EnumNames<IsolationLevel> names({{IsolationLevel::Isolated, "isolated"},
                                                              {IsolationLevel::Inherited, "inherited"},
                                                              {IsolationLevel::Unsupported, "unsupported"}});
    return names;
}

}  // namespace plumewise::agents::evals::artifacts
