// The host against protocol/protocol.json, the one declaration of what
// crosses between page and host.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "core/application.hpp"
#include "core/protocol_names.hpp"
#include "support/fake_platform.hpp"

using nlohmann::json;

namespace sonavel {
namespace {

json protocol_file() {
    std::ifstream in(SONAVEL_PROTOCOL_FILE);
    EXPECT_TRUE(in) << SONAVEL_PROTOCOL_FILE;
    return json::parse(in);
}

// The event names whose `from` is `side` and whose `flag` is true.
std::set<std::string> events_where(const json& protocol, const char* side, const char* flag) {
    std::set<std::string> names;
    for (const auto& [name, event] : protocol.at("events").items())
        if (event.at("from") == side && event.value(flag, false)) names.insert(name);
    return names;
}

template <typename Names>
std::set<std::string> as_set(const Names& names) {
    return std::set<std::string>(names.begin(), names.end());
}

TEST(Protocol, HostImplementsEveryCommandThePageUses) {
    for (const auto& [name, command] : protocol_file().at("commands").items())
        EXPECT_TRUE(find_command(command_table(), name)) << name << " is missing from the command table";
}

TEST(Protocol, HostSendsAndListensToTheDeclaredEvents) {
    auto protocol = protocol_file();
    EXPECT_EQ(as_set(protocol::host_sends), events_where(protocol, "host", "host_sends"));
    EXPECT_EQ(as_set(protocol::host_listens), events_where(protocol, "page", "host_listens"));

    // What the application actually registers, not only what the header says.
    testing::FakePlatform platform;
    Application app(platform, ApplicationOptions{std::nullopt, "sonavel://localhost", {}});
    EXPECT_EQ(as_set(app.events().listened()), events_where(protocol, "page", "host_listens"));
}

}  // namespace
}  // namespace sonavel
