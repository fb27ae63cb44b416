/*
 * Checks how errors of the core service become HTTP errors, along two paths. copy_service_error
 * maps by the kind of error alone, while classify_conflict_error also reads the message of an
 * invalid operation and turns certain ones into conflicts. The first test covers the messages
 * where the two differ, the second the kinds where they must agree. Since the classification rests
 * on wording, changing a message in the core can change the status a client sees.
 */
#include "plumewise/server/http/error_classification.hpp"

#include <chrono>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace plumewise::server::http {
namespace {

using Kind = HttpApiError::Kind;

struct Expected {
    Kind kind;
    std::string message;
};

// The label is the text of the source error, which tells the rows of a table apart when one fails.
void expect_answer(const HttpApiError& answer, const Expected& expected, const std::string& label) {
    EXPECT_EQ(answer.kind(), expected.kind) << label;
    EXPECT_EQ(answer.message(), expected.message) << label;
}

TEST(ErrorClassification, ConflictsWithTheProjectStateAnswer409) {
    // "classified" is the answer that looks for conflicts, and "copied" the plain one for the same
    // error. The message is the same in both; only the kind may differ.
    struct Case {
        core::ServiceError error;
        Expected classified;
        Expected copied;
    };
    const std::string required = "Skill 'x' is required by retained root(s): a";
    const std::string recovery = "placement failed; project recovery failed: restore failed";
    const std::string digest =
        "installed skill 'x' has no recorded integrity digest; regenerate the lock before changing managed state";
    const std::string changed = "Project state changed after the removal plan was prepared; retry the command";
    // Close in wording to the message above, but it stays a bad request on both paths; the install
    // handler answers it with 400 as well.
    const std::string lock_changed = "skills.lock changed after planning; retry the operation";
    const std::string owned = "member is owned by bundle 'kit'";
    // The first five rows are conflicts when classified and bad requests when copied. The last two
    // show the limits: "Owned By" fails on its capitals, and the text about retained roots is
    // ignored when it comes from a validation error.
    const Case cases[] = {
        {core::ServiceError::invalid_operation(required), {Kind::Conflict, required}, {Kind::BadRequest, required}},
        {core::ServiceError::invalid_operation(recovery), {Kind::Conflict, recovery}, {Kind::BadRequest, recovery}},
        {core::ServiceError::invalid_operation(digest), {Kind::Conflict, digest}, {Kind::BadRequest, digest}},
        {core::ServiceError::invalid_operation(changed), {Kind::Conflict, changed}, {Kind::BadRequest, changed}},
        {core::ServiceError::invalid_operation(owned), {Kind::Conflict, owned}, {Kind::BadRequest, owned}},
        {core::ServiceError::invalid_operation(lock_changed), {Kind::BadRequest, lock_changed},
         {Kind::BadRequest, lock_changed}},
        // The phrases are matched as written, and only in invalid operations.
        {core::ServiceError::invalid_operation("Owned By bundle 'kit'"), {Kind::BadRequest, "Owned By bundle 'kit'"},
         {Kind::BadRequest, "Owned By bundle 'kit'"}},
        {core::ServiceError::validation(required), {Kind::BadRequest, required}, {Kind::BadRequest, required}},
    };
    for (const Case& c : cases) {
        expect_answer(classify_conflict_error(c.error), c.classified, c.error.what());
        expect_answer(copy_service_error(c.error), c.copied, c.error.what());
    }
}

TEST(ErrorClassification, EveryKindAnswersWithItsOwnMessage) {
    struct Case {
        core::ServiceError error;
        Expected answer;
    };
    // The answer carries the bare message, without a prefix for the kind. Execution errors are the
    // exception: their detail is replaced by a fixed text, so "secret detail" does not reach the
    // client. An entry that is already indexed is a bad request here, not a conflict.
    const Case cases[] = {
        {core::ServiceError::storage("disk"), {Kind::Internal, "disk"}},
        {core::ServiceError::execution(core::ExecutionError::failed("secret detail")), {Kind::Internal, "Execution error"}},
        {core::ServiceError::execution(core::ExecutionError::timeout(std::chrono::seconds(30))), {Kind::Internal, "Execution error"}},
        {core::ServiceError::validation("bad"), {Kind::BadRequest, "bad"}},
        {core::ServiceError::event("lost"), {Kind::Internal, "lost"}},
        {core::ServiceError::io(core::IoError(std::make_error_code(std::errc::permission_denied), "Permission denied")),
         {Kind::Internal, "Permission denied"}},
        {core::ServiceError::config("Failed to load skills.lock: Parse error: x"),
         {Kind::Internal, "Failed to load skills.lock: Parse error: x"}},
        {core::ServiceError::skill_not_found("demo"), {Kind::NotFound, "demo"}},
        {core::ServiceError::already_indexed("demo"), {Kind::BadRequest, "demo"}},
        {core::ServiceError::custom("git failed"), {Kind::Service, "git failed"}},
    };
    // None of these is a conflict, so both functions must give the same answer.
    for (const Case& c : cases) {
        expect_answer(classify_conflict_error(c.error), c.answer, c.error.what());
        expect_answer(copy_service_error(c.error), c.answer, c.error.what());
    }
    // The code is the string that clients see in the reply; the kind alone would not show a change
    // to it.
    EXPECT_EQ(copy_service_error(core::ServiceError::custom("git failed")).code(), "SERVICE_ERROR");
}

}  // namespace
}  // namespace plumewise::server::http
