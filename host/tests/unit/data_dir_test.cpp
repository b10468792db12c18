// What the application does to its data directory before anything else:
// take it for itself, then clear what killed processes left.
#include <gtest/gtest.h>

#include "core/instance_lock.hpp"
#include "core/leftovers.hpp"
#include "core/temp_name.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace sonavel {
namespace {

// The library pass looks only under `sounds`. The full pass also clears temporary files at the top
// of the data directory. Both match only names that `make_temp_name` produces.
TEST(Leftovers, RemovesThisProgramsTemporaryFilesAndNothingElse) {
    testing::TempDir data, outside, library;
    auto save = data.write(make_temp_name(), "an interrupted save");
    auto staged = data.write("sounds/rain/" + make_temp_name(), "an interrupted install");
    auto store = data.write("sonavel.v1.json", "{}");
    auto similar = data.write("sounds/.sonavel-short.tmp", "not of our making");
    auto folder = data.path() / "sounds" / make_temp_name();
    fs::create_directories(folder);
    auto beyond = outside.write(make_temp_name(), "behind a link inside the library");
    // A link inside the library leads to an outside directory. Its temporary file must survive the
    // cleanup.
    fs::create_directory_symlink(outside.path(), data.path() / "sounds/elsewhere");

    remove_library_leftovers(data.path());
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::exists(save)) << "a save may be under way while an install starts";

    remove_leftovers(data.path());
    EXPECT_FALSE(fs::exists(save));
    // A directory with a temporary name is kept, and so is a file with a similar name of another
    // pattern.
    for (const auto& kept : {store, similar, beyond, folder}) EXPECT_TRUE(fs::exists(kept)) << kept;

    // A library folder that is itself a link is searched.
    testing::TempDir linked_data;
    auto linked = library.write("nature/" + make_temp_name(), "staged on another disk");
    // Here `sounds` is itself a link to another directory, and its contents are still cleaned.
    fs::create_directory_symlink(library.path(), linked_data.path() / "sounds");
    remove_leftovers(linked_data.path());
    EXPECT_FALSE(fs::exists(linked));
}

TEST(InstanceLock, OneHolderAtATimeAndTheLoserChangesNothing) {
    testing::TempDir root;
    fs::path data = root.path() / "data";
    {
        // `acquire` creates the data directory if needed, as `data` does not exist yet.
        auto first = InstanceLock::acquire(data);
        ASSERT_TRUE(first) << first.error().message;
        auto before = fs::last_write_time(data / ".lock");
        auto second = InstanceLock::acquire(data);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().message,
                  "Sonavel is already running: " + data.string() + " is in use by another process");
        // The failed attempt does not touch the lock file.
        EXPECT_EQ(fs::last_write_time(data / ".lock"), before);
        // Exactly one entry, `.lock`: the loser created nothing beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
    }
    // Once `first` leaves its scope, the lock can be taken again.
    EXPECT_TRUE(InstanceLock::acquire(data)) << "the lock goes with its holder";
}

}  // namespace
}  // namespace sonavel
