/*
 * Pins how service errors turn into API errors through two functions. classify_conflict_error
 * reads the message of an invalid operation and may answer Conflict; copy_service_error goes by
 * the kind of error alone. The first test shows where the two differ, the second that they agree
 * elsewhere. Both run the same error through both functions and compare kind and message.
 */
#include "plumewise/server/envelope/error_classification.hpp"

#include <chrono>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

namespace plumewise::server::envelope {
namespace {

using Kind = HttpApiError::Kind;
using core::ExecutionError;
using core::IoError;
using core::ServiceError;

struct Expected {
    Kind kind;
    std::string message;
};

// The label is the text of the source error, so a failure shows which row of the table it came
// from.
void expect_answer(const HttpApiError& answer, const Expected& expected, const std::string& label) {
    EXPECT_EQ(answer.kind(), expected.kind) << label;
    EXPECT_EQ(answer.message(), expected.message) << label;
}

TEST(ErrorClassification, ConflictsWithTheProjectStateAnswer409) {
    struct Case {
        ServiceError error;
        // The answer of classify_conflict_error; copied below is that of copy_service_error for
        // the same error.
        Expected classified;
        Expected copied;
    };
    const std::string required = "Skill 'x' is required by retained root(s): a";
    const std::string recovery = "placement failed; project recovery failed: restore failed";
    const std::string digest =
        "installed skill 'x' has no recorded integrity digest; regenerate the lock before changing managed state";
    const std::string changed = "Project state changed after the removal plan was prepared; retry the command";
    // Close in wording to the message above, yet the table expects BadRequest from both functions:
    // a change of the lock is not among the recognised phrases.
    const std::string lock_changed = "skills.lock changed after planning; retry the operation";
    const std::string owned = "member is owned by bundle 'kit'";
    // The first five rows expect Conflict from one function and BadRequest from the other, with
    // the message unchanged. The rest expect BadRequest twice. In the last row the text is that of
    // the first, but the error is a validation, which shows that the phrase alone is not enough.
    // Changing the wording of one of these messages where it is raised can therefore change the
    // answer a client gets.
    const Case cases[] = {
        {ServiceError::invalid_operation(required), {Kind::Conflict, required}, {Kind::BadRequest, required}},
        {ServiceError::invalid_operation(recovery), {Kind::Conflict, recovery}, {Kind::BadRequest, recovery}},
        {ServiceError::invalid_operation(digest), {Kind::Conflict, digest}, {Kind::BadRequest, digest}},
        {ServiceError::invalid_operation(changed), {Kind::Conflict, changed}, {Kind::BadRequest, changed}},
        {ServiceError::invalid_operation(owned), {Kind::Conflict, owned}, {Kind::BadRequest, owned}},
        {ServiceError::invalid_operation(lock_changed), {Kind::BadRequest, lock_changed},
         {Kind::BadRequest, lock_changed}},
        // The phrases are matched as written, and only in invalid operations.
        {ServiceError::invalid_operation("Owned By bundle 'kit'"), {Kind::BadRequest, "Owned By bundle 'kit'"},
         {Kind::BadRequest, "Owned By bundle 'kit'"}},
        {ServiceError::validation(required), {Kind::BadRequest, required}, {Kind::BadRequest, required}},
    };
    for (const Case& c : cases) {
        expect_answer(classify_conflict_error(c.error), c.classified, c.error.what());
        expect_answer(copy_service_error(c.error), c.copied, c.error.what());
    }
}

TEST(ErrorClassification, EveryKindAnswersWithItsOwnMessage) {
    struct Case {
        ServiceError error;
        Expected answer;
    };
    // Most messages go through as they are, but both execution errors answer with the fixed text
    // "Execution error", so "secret detail" and the timeout do not reach the client. A missing
    // skill answers NotFound with the bare id, and a custom error has the kind Service, apart from
    // Internal.
    const Case cases[] = {
        {ServiceError::storage("disk"), {Kind::Internal, "disk"}},
        {ServiceError::execution(ExecutionError::failed("secret detail")), {Kind::Internal, "Execution error"}},
        {ServiceError::execution(ExecutionError::timeout(std::chrono::seconds(30))), {Kind::Internal, "Execution error"}},
        {ServiceError::validation("bad"), {Kind::BadRequest, "bad"}},
        {ServiceError::event("lost"), {Kind::Internal, "lost"}},
        {ServiceError::io(IoError(std::make_error_code(std::errc::permission_denied), "Permission denied")),
         {Kind::Internal, "Permission denied"}},
        {ServiceError::config("Failed to load skills.lock: Parse error: x"),
         {Kind::Internal, "Failed to load skills.lock: Parse error: x"}},
        {ServiceError::skill_not_found("demo"), {Kind::NotFound, "demo"}},
        {ServiceError::already_indexed("demo"), {Kind::BadRequest, "demo"}},
        {ServiceError::custom("git failed"), {Kind::Service, "git failed"}},
    };
    for (const Case& c : cases) {
        // No row here is an invalid operation, so the phrase matching does not apply and one
        // expected answer serves both functions.
        expect_answer(classify_conflict_error(c.error), c.answer, c.error.what());
        expect_answer(copy_service_error(c.error), c.answer, c.error.what());
    }
    // Kind and message are covered by the loop; this checks the code string that goes into the
    // JSON body.
    EXPECT_EQ(copy_service_error(ServiceError::custom("git failed")).code(), "SERVICE_ERROR");
}

}  // namespace
}  // namespace plumewise::server::envelope
