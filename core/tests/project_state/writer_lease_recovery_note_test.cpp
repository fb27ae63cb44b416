/*
 * Follows the two recovery markers of one lease while backup folders are named and dropped again.
 * Both files carry the same text, the fixed lines first and then a recovery line for each folder
 * still named, in the order of naming. The files vanish with the last line, before the lease is
 * released.
 */
#include "plumewise/core/project_state/writer_lease.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::project_state {
namespace {

namespace fs = std::filesystem;

TEST(LeaseRecoveryNote, EachMarkerKeepsItsFixedLinesAndNamesEveryFolderUntilItIsDropped) {
    const testing::ScratchDir scratch;
    const fs::path root = scratch.path() / "project";
    WriterLease lease = WriterLease::acquire(root, root / "skills", "bundle remove");
    const std::string fixed = recovery_marker_text("bundle remove", root, root / "skills");

    // Naming a folder writes its path into the markers; the test never creates the folder itself.
    lease.name_recovery_folder(root / ".plumewise/recovery/.tmpAAAAAA");
    lease.name_recovery_folder(root / ".plumewise/recovery/.tmpBBBBBB");

    ASSERT_EQ(lease.marker_paths().size(), 2u);
    const std::string first = "recovery = " + (root / ".plumewise/recovery/.tmpAAAAAA").string() + "\n";
    const std::string second = "recovery = " + (root / ".plumewise/recovery/.tmpBBBBBB").string() + "\n";
    for (const fs::path& marker : lease.marker_paths()) EXPECT_EQ(testing::read_file(marker), fixed + first + second);

    // A change that ends takes its line away; the last one takes the markers.
    EXPECT_TRUE(lease.recovery_markers()->drop(root / ".plumewise/recovery/.tmpBBBBBB"));
    // The later folder is dropped first, which shows that a line is found by its path and that the
    // remaining one stays intact.
    for (const fs::path& marker : lease.marker_paths()) EXPECT_EQ(testing::read_file(marker), fixed + first);
    EXPECT_TRUE(lease.recovery_markers()->drop(root / ".plumewise/recovery/.tmpAAAAAA"));
    EXPECT_FALSE(fs::exists(root / ".plumewise/recovery-required"));
    // With no folder named any more the lease counts as unarmed, yet it can still be released
    // normally.
    EXPECT_FALSE(lease.armed());
    std::move(lease).release();
    EXPECT_FALSE(fs::exists(root / ".plumewise/recovery-required"));
}

}  // namespace
}  // namespace plumewise::core::project_state
