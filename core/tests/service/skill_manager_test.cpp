/*
 * Exercises a skill registry held in memory: registering, upserting, updating, removing and bulk
 * replacing records, and handing out shared snapshots of them. Most tests start from a fresh
 * manager filled through register_skill, apply a change, then compare what get_skill, list_skills
 * or snapshot report. Whole records are compared for equality, so the helper that builds them must
 * give the same record for the same arguments. Refused operations are checked twice over, by the
 * error they raise and by the records they leave alone. The last test runs registrations from
 * several threads at once.
 */
#include "plumewise/core/service/skill_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::service {
namespace {

// Both timestamps are the default UtcTime rather than the current time, so two calls with equal
// arguments give equal records. Tests use this to compare a stored record with a freshly built
// one, and to see any later stamp as a greater value.
model::SkillDefinition skill(const std::string& id, const std::string& description = "first") {
    time::UtcTime long_ago{};
    return model::SkillDefinition{
        .id = model::validate_skill_id(id),
        .name = id,
        .description = description,
        .version = "1.0.0",
        .created_at = long_ago,
        .updated_at = long_ago,
        .skill_file = "skills/" + id + "/SKILL.md",
        .origin = model::LocalOrigin{"skills/" + id},
    };
}

// Returns a copy of the ServiceError the operation throws, so the caller can check its kind and
// text. An exception of another type is not caught here and ends the test.
ServiceError failure_of(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const ServiceError& error) {
        return error;
    }
    // Marks the test as failed without stopping it. The error returned next only satisfies the
    // return type, and the caller's own checks then run against it.
    ADD_FAILURE() << "the operation succeeded";
    return ServiceError::custom("none");
}

TEST(SkillManager, RegisteringAnIdTwiceKeepsTheFirstRecord) {
    SkillManager manager;
    EXPECT_EQ(manager.register_skill(skill("pdf", "first")), model::validate_skill_id("pdf"));
    ServiceError error = failure_of([&] { manager.register_skill(skill("pdf", "second")); });
    EXPECT_EQ(error.kind(), ServiceError::Kind::AlreadyIndexed);
    // what() gives a C string, so the text has to be compared with STREQ; a plain EXPECT_EQ would
    // compare addresses.
    EXPECT_STREQ(error.what(), "Skill already indexed: pdf");
    EXPECT_EQ(manager.get_skill(model::validate_skill_id("pdf"))->description, "first");
}

TEST(SkillManager, UpsertReplacesTheWholeRecord) {
    SkillManager manager;
    manager.register_skill(skill("pdf"));
    model::SkillDefinition replacement = skill("pdf", "second");
    // A creation time different from the stored one makes the equality check below prove that
    // upsert also takes created_at from the new record, instead of keeping the old value.
    replacement.created_at = time::utc_now();
    EXPECT_EQ(manager.upsert_skill(replacement), model::validate_skill_id("pdf"));
    EXPECT_EQ(manager.get_skill(model::validate_skill_id("pdf")), replacement);
    EXPECT_EQ(manager.list_skills().size(), 1u);
}

TEST(SkillManager, UpdateAppliesPresentFieldsAndStampsUpdatedAt) {
    SkillManager manager;
    manager.register_skill(skill("pdf"));
    model::SkillId id = model::validate_skill_id("pdf");

    // An update with no field present still counts as an update: updated_at moves on from its
    // default value while the description stays "first" and the author stays unset.
    manager.update_skill(id, SkillUpdate{});
    model::SkillDefinition untouched = *manager.get_skill(id);
    EXPECT_GT(untouched.updated_at, time::UtcTime{});
    EXPECT_EQ(untouched.description, "first");
    EXPECT_EQ(untouched.author, std::nullopt);

    manager.update_skill(
        id,
        SkillUpdate{.origin = model::GitOrigin{"https://g/r.git"}, .version = "2.0.0", .author = "Ann", .commit_hash = "abc"});
    model::SkillDefinition updated = *manager.get_skill(id);
    EXPECT_EQ(updated.origin, model::Origin(model::GitOrigin{"https://g/r.git"}));
    EXPECT_EQ(updated.version, "2.0.0");
    EXPECT_EQ(updated.author, "Ann");
    EXPECT_EQ(updated.commit_hash, "abc");
    // The name was absent from the update, so it must survive, as must created_at. Only the fields
    // that were given and updated_at may differ.
    EXPECT_EQ(updated.name, "pdf");
    EXPECT_EQ(updated.created_at, time::UtcTime{});
    // Greater or equal, not strictly greater, because two updates in quick succession may read the
    // same clock value.
    EXPECT_GE(updated.updated_at, untouched.updated_at);
}

TEST(SkillManager, UpdatingOrRemovingAnUnknownIdFailsAndChangesNothing) {
    SkillManager manager;
    manager.register_skill(skill("pdf"));
    model::SkillId missing = model::validate_skill_id("acme/missing");
    // Both operations go through the same checks, since they must report an unknown identifier
    // with the same kind and the same text.
    for (const auto& operation :
         std::vector<std::function<void()>>{[&] { manager.update_skill(missing, SkillUpdate{.name = "x"}); },
                                            [&] { manager.remove_skill(missing); }}) {
        ServiceError error = failure_of(operation);
        EXPECT_EQ(error.kind(), ServiceError::Kind::SkillNotFound);
        EXPECT_STREQ(error.what(), "Skill not found: acme/missing");
    }
    // Comparing with a freshly built record also covers updated_at: had the refused update stamped
    // "pdf", its time would no longer be the default one.
    EXPECT_EQ(manager.list_skills(), std::vector<model::SkillDefinition>{skill("pdf")});

    manager.remove_skill(model::validate_skill_id("pdf"));
    EXPECT_EQ(manager.get_skill(model::validate_skill_id("pdf")), std::nullopt);
    EXPECT_TRUE(manager.list_skills().empty());
}

TEST(SkillManager, ListsCopiesInAStableOrderWithinTheProcess) {
    SkillManager manager;
    for (const char* id : {"a", "b", "c", "scope/d"}) manager.register_skill(skill(id));
    std::vector<model::SkillDefinition> first = manager.list_skills();
    // Writes into the returned vector only. The second listing must not show this text, which
    // proves that the list holds copies and not views of the registry.
    first[0].description = "changed by the caller";
    std::vector<model::SkillDefinition> second = manager.list_skills();
    EXPECT_EQ(second.size(), 4u);
    EXPECT_NE(second[0].description, "changed by the caller");
    // Only identifiers are compared, because the description of the first element was changed
    // above on purpose.
    for (std::size_t i = 0; i < second.size(); ++i) EXPECT_EQ(first[i].id, second[i].id);
}

// Each kind of change hands out a new snapshot holding what list_skills holds; a refused change
// keeps the one shared before.
TEST(SkillManager, SnapshotsAreSharedUntilTheRecordsChange) {
    const model::SkillId pdf = model::validate_skill_id("pdf");
    // Each entry pairs a name for the failure trace with one change, and each change is one that
    // succeeds on a registry holding just "pdf". The identifier is captured by reference, so it
    // has to be declared before the table and outlive it.
    const std::vector<std::pair<std::string, std::function<void(SkillManager&)>>> changes = {
        {"register", [](SkillManager& m) { m.register_skill(skill("docx")); }},
        {"upsert", [](SkillManager& m) { m.upsert_skill(skill("pdf", "second")); }},
        {"update", [&](SkillManager& m) { m.update_skill(pdf, SkillUpdate{.description = "third"}); }},
        {"remove", [&](SkillManager& m) { m.remove_skill(pdf); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A new manager for every change keeps the changes apart; after "remove", for example, an
        // update of "pdf" would be refused.
        SkillManager manager;
        manager.register_skill(skill("pdf"));
        const std::shared_ptr<const RegistryRevision> before = manager.snapshot();
        // Comparing shared pointers compares addresses, so this asks for the very same snapshot
        // object, not merely one with equal records.
        EXPECT_EQ(manager.snapshot(), before);
        EXPECT_EQ(before->records, manager.list_skills());

        change(manager);
        const std::shared_ptr<const RegistryRevision> after = manager.snapshot();
        EXPECT_GT(after->revision, before->revision);
        EXPECT_EQ(after->records, manager.list_skills());
        EXPECT_EQ(before->records, std::vector<model::SkillDefinition>{skill("pdf")}) << "a snapshot never changes";
    }

    SkillManager manager;
    manager.register_skill(skill("pdf"));
    const std::shared_ptr<const RegistryRevision> before = manager.snapshot();
    // Registering a known identifier and removing an unknown one both throw, and neither may
    // replace the snapshot taken before.
    EXPECT_THROW(manager.register_skill(skill("pdf", "again")), ServiceError);
    EXPECT_THROW(manager.remove_skill(model::validate_skill_id("missing")), ServiceError);
    EXPECT_EQ(manager.snapshot(), before);
}

// The room made ahead takes the records registered next where they are; a snapshot held meanwhile
// is no change and stays the one handed out.
TEST(SkillManager, RoomMadeAheadTakesTheRecordsRegisteredNext) {
    SkillManager manager;
    manager.register_skill(skill("pdf"));
    manager.make_room(3);
    // The temporary snapshot is released at the end of this statement, so the test holds none
    // while the next three records are added. The raw pointer is kept only to compare addresses
    // later and is never read through.
    const model::SkillDefinition* first = manager.snapshot()->records.data();
    for (const std::string id : {"docx", "xlsx", "pptx"}) manager.register_skill(skill(id));
    const std::shared_ptr<const RegistryRevision> held = manager.snapshot();
    // One record plus the three that room was made for gives four, and the storage still starts at
    // the same address.
    EXPECT_EQ(held->records.data(), first) << "no record moved";
    EXPECT_EQ(held->records.size(), 4U);

    manager.make_room(100);
    EXPECT_EQ(manager.snapshot(), held);
    // This time a snapshot is held during the registration. The manager has to leave its four
    // records as they are and present the fifth in a new snapshot.
    manager.register_skill(skill("csv"));
    EXPECT_EQ(held->records.size(), 4U) << "a snapshot never changes";
    EXPECT_EQ(manager.snapshot()->records.size(), 5U);
}

// Removing any one of several records leaves every other one found, changed and removed by its id.
TEST(SkillManager, EveryOtherRecordStaysReachableAfterARemoval) {
    for (const char* removed : {"a", "b", "c"}) {
        SCOPED_TRACE(removed);
        SkillManager manager;
        for (const char* id : {"a", "b", "c"}) manager.register_skill(skill(id));
        manager.remove_skill(model::validate_skill_id(removed));
        EXPECT_EQ(manager.list_skills().size(), 2u);
        for (const char* id : {"a", "b", "c"}) {
            const model::SkillId skill_id = model::validate_skill_id(id);
            // The string_view makes this a comparison of characters; two const char pointers would
            // be compared by address.
            if (std::string_view(id) == removed) {
                EXPECT_EQ(manager.get_skill(skill_id), std::nullopt);
                continue;
            }
            // The new description contains the identifier, so a lookup that lands on the wrong
            // record shows up. With "a" removed, "b" must read "new b" and "c" must read "new c".
            manager.update_skill(skill_id, SkillUpdate{.description = std::string("new ") + id});
            EXPECT_EQ(manager.get_skill(skill_id)->description, std::string("new ") + id);
        }
        for (const char* id : {"a", "b", "c"}) {
            if (std::string_view(id) != removed) manager.remove_skill(model::validate_skill_id(id));
        }
        EXPECT_TRUE(manager.list_skills().empty());
    }
}

// A loaded record that tells nothing new keeps the current one (and what an install recorded in
// it); only a real change grows the revision and hands out a new snapshot.
TEST(SkillManager, ReplacingLoadedSkillsKeepsUnchangedRecords) {
    SkillManager manager;
    model::SkillDefinition installed = skill("pdf");
    // Differs from the origin "skills/pdf" that the helper gives a loaded record, so the checks
    // below can tell whether the installed record was kept or overwritten.
    installed.origin = model::LocalOrigin{"/sources/pdf"};
    manager.register_skill(installed);
    manager.register_skill(skill("docx"));
    const std::shared_ptr<const RegistryRevision> before = manager.snapshot();

    // Same identifiers in another order, and "pdf" with another origin: neither counts as news, so
    // the call returns false and the snapshot stays the same object.
    EXPECT_FALSE(manager.replace_loaded_skills({skill("docx"), skill("pdf")}));
    EXPECT_EQ(manager.snapshot(), before);
    EXPECT_EQ(manager.get_skill(model::validate_skill_id("pdf")), installed);

    // Three records come in and two remain: "docx" is dropped, "xlsx" is added, and the second
    // "pdf" is ignored despite its different description.
    EXPECT_TRUE(manager.replace_loaded_skills({skill("pdf"), skill("xlsx"), skill("pdf", "a duplicate")}));
    const std::shared_ptr<const RegistryRevision> after = manager.snapshot();
    EXPECT_GT(after->revision, before->revision);
    EXPECT_EQ(after->records, manager.list_skills());
    EXPECT_EQ(after->records.size(), 2u);
    EXPECT_EQ(manager.get_skill(model::validate_skill_id("pdf")), installed) << "the first record of an id counts";
    EXPECT_EQ(manager.get_skill(model::validate_skill_id("xlsx")), skill("xlsx"));
    EXPECT_EQ(manager.get_skill(model::validate_skill_id("docx")), std::nullopt);
    EXPECT_EQ(before->records.size(), 2u) << "a snapshot never changes";

    // As many records as before, every one unchanged, yet one id is gone: a change.
    EXPECT_TRUE(manager.replace_loaded_skills({skill("xlsx"), skill("xlsx")}));
    EXPECT_EQ(manager.get_skill(model::validate_skill_id("pdf")), std::nullopt);
    // The two equal "xlsx" records collapse into one.
    EXPECT_EQ(manager.list_skills().size(), 1u);
}

TEST(SkillManager, ConcurrentRegistrationsOfOneIdHaveOneWinner) {
    SkillManager manager;
    std::atomic<int> successes{0};
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The loop counter is captured by value because it changes while the threads run. The
        // exception is caught inside the thread, since one that leaves a thread function
        // terminates the process.
        threads.emplace_back([&, i] {
            try {
                manager.register_skill(skill("pdf", std::to_string(i)));
                ++successes;
            } catch (const ServiceError&) {
                ++refusals;
            }
        });
    }
    // Joining first makes both counters final, and keeps the manager and the counters alive for as
    // long as a thread uses them.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(refusals, 7);
}

}  // namespace
}  // namespace plumewise::core::service
