// Unpacks arbitrary bytes into a scratch data directory; anything that
// appears beside that directory was written outside it. Entry names are
// arbitrary here (".part" included), so leftover staged files are left to
// the unit tests, whose archives name every file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "library/unpack.hpp"

namespace fs = std::filesystem;

namespace {

// Never destroyed, so that the exit handler can still read it.
const fs::path& scratch() {
    static const fs::path* dir = [] {
        std::string pattern = (fs::temp_directory_path() / "sonavel-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch(), ec);
        });
        return new fs::path(pattern);
    }();
    return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fs::path dest = scratch() / "data";
    fs::create_directories(dest);
    sonavel::PackBuffer pack;
    pack.append({reinterpret_cast<const char*>(data), size});
    (void)sonavel::unpack_pack(pack, dest, {});
    for (const auto& item : fs::directory_iterator(scratch()))
        if (item.path().filename() != "data") std::abort();
    for (const auto& item : fs::recursive_directory_iterator(dest))
        if (item.is_symlink()) std::abort();
    fs::remove_all(dest);
    return 0;
}
