// Kills a process in the middle of saving, hundreds of times: the store file
// must always parse and hold one of the records that were saved.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "core/leftovers.hpp"
#include "core/store.hpp"
#include "core/temp_name.hpp"
#include "support/temp_dir.hpp"

using nlohmann::json;

namespace sonavel {
namespace {

// Large enough that a write takes several system calls.
std::string padding_for(std::int64_t n) {
    return std::string(std::size_t{64} * 1024 + static_cast<std::size_t>(n % 997), static_cast<char>('a' + n % 26));
}

[[noreturn]] void save_forever(const std::filesystem::path& dir, std::int64_t first) {
    StoreService stores(dir, [](auto, auto) {});
    auto rid = stores.call("load", {{"path", "s.json"}});
    if (!rid) ::_exit(3);
    for (std::int64_t n = first;; ++n) {
        (void)stores.call("set", {{"rid", *rid}, {"key", "state"}, {"value", {{"n", n}, {"pad", padding_for(n)}}}});
        (void)stores.call("save", {{"rid", *rid}});
    }
}

TEST(StoreCrash, KilledWritersNeverLeaveATornFile) {
    testing::TempDir dir;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay_us(0, 4000);
    std::int64_t first = 0;
    int checked = 0;
    for (int round = 0; round < 300; ++round, first += 1000000) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) save_forever(dir.path(), first);
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

        auto file = dir.path() / "s.json";
        if (!std::filesystem::exists(file)) continue;  // killed before its first save
        auto text = testing::read_file(file);
        auto parsed = json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << "round " << round << ": torn file of " << text.size() << " bytes";
        auto n = parsed["state"]["n"].get<std::int64_t>();
        ASSERT_LT(n, first + 1000000);
        ASSERT_EQ(parsed["state"]["pad"], padding_for(n));
        ++checked;
    }
    EXPECT_GT(checked, 100);

    // Each kill during a save leaves its temporary file; the clean-up at start-up takes them all.
    int leftovers = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir.path()))
        leftovers += is_temp_name(item.path().filename().string());
    EXPECT_GT(leftovers, 0);
    remove_leftovers(dir.path());
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir.path())) names.push_back(item.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"s.json"});
}

}  // namespace
}  // namespace sonavel
