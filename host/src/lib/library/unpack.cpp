#include "unpack.hpp"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <optional>
#include <set>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/errors.hpp"
#include "core/trace_marks.hpp"
#include "library/archive.hpp"
#include "library/entry_name.hpp"

namespace fs = std::filesystem;

namespace sonavel {
namespace {

// libarchive converts names through the thread's locale; a UTF-8 one keeps
// every name intact whatever the process's locale is.
class Utf8LocaleScope {
public:
    Utf8LocaleScope() : m_locale(::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        if (m_locale) m_previous = ::uselocale(m_locale);
    }
    ~Utf8LocaleScope() {
        if (!m_locale) return;
        ::uselocale(m_previous);
        ::freelocale(m_locale);
    }
    Utf8LocaleScope(const Utf8LocaleScope&) = delete;
    Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

private:
    locale_t m_locale;
    locale_t m_previous = LC_GLOBAL_LOCALE;
};

struct Cursor {
    const PackBuffer* pack;
    std::int64_t position = 0;
};

la_ssize_t read_piece(struct archive*, void* data, const void** out) {
    auto& cursor = *static_cast<Cursor*>(data);
    auto piece = cursor.pack->piece(static_cast<std::uint64_t>(cursor.position));
    *out = piece.data();
    cursor.position += static_cast<std::int64_t>(piece.size());
    return static_cast<la_ssize_t>(piece.size());
}

la_int64_t seek_to(struct archive*, void* data, la_int64_t offset, int whence) {
    auto& cursor = *static_cast<Cursor*>(data);
    auto size = static_cast<std::int64_t>(cursor.pack->size());
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cursor.position : size;
    std::int64_t target = base + offset;
    if (target < 0) return ARCHIVE_FATAL;
    cursor.position = std::min(target, size);
    return cursor.position;
}

la_int64_t skip_ahead(struct archive*, void* data, la_int64_t request) {
    auto& cursor = *static_cast<Cursor*>(data);
    auto left = static_cast<std::int64_t>(cursor.pack->size()) - cursor.position;
    auto n = std::max<std::int64_t>(0, std::min<std::int64_t>(request, left));
    cursor.position += n;
    return n;
}

std::string read_bytes(const PackBuffer& pack, std::uint64_t offset, std::size_t n) {
    std::string out;
    while (out.size() < n) {
        auto piece = pack.piece(offset + out.size());
        if (piece.empty()) break;
        out.append(piece.data(), std::min(piece.size(), n - out.size()));
    }
    return out;
}

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

struct CentralScan {
    bool empty_archive = false;  // a valid end record that lists no entries
    std::vector<bool> nul_names;
    // What the listed entries expand to, by their own word; none when the directory cannot be read.
    std::optional<std::uint64_t> declared_bytes;
};

// An entry's uncompressed size; a 32-bit field of all ones defers to the ZIP64 extra field.
std::uint64_t declared_size(std::string_view cd, std::size_t at, std::size_t name_len, std::size_t extra_len) {
    std::uint64_t size = little_endian(cd, at + 24, 4);
    if (size != 0xFFFFFFFF) return size;
    std::size_t extra = at + 46 + name_len, end = std::min(extra + extra_len, cd.size());
    while (extra + 4 <= end) {
        std::size_t id = little_endian(cd, extra, 2), length = little_endian(cd, extra + 2, 2);
        if (id == 0x0001 && length >= 8 && extra + 12 <= end) return little_endian(cd, extra + 4, 8);
        extra += 4 + length;
    }
    return size;
}

// libarchive stops names at a NUL byte, so the stored names are checked here,
// in the order in which the reader hands out the entries (by local header).
// It also refuses an archive without entries, which is a valid, empty one.
CentralScan scan_central_directory(const PackBuffer& pack) {
    constexpr std::size_t eocd_size = 22, tail_max = eocd_size + 0xFFFF;
    std::uint64_t size = pack.size();
    if (size < eocd_size) return {};
    std::uint64_t tail_start = size > tail_max ? size - tail_max : 0;
    std::string tail = read_bytes(pack, tail_start, static_cast<std::size_t>(size - tail_start));
    auto eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
    if (eocd == std::string::npos || eocd + eocd_size > tail.size()) return {};
    std::uint64_t count = little_endian(tail, eocd + 10, 2);
    if (count == 0 && little_endian(tail, eocd + 12, 4) == 0 && tail_start + eocd + eocd_size == size)
        return {true, {}, 0};
    std::uint64_t cd_size = little_endian(tail, eocd + 12, 4);
    std::uint64_t cd_offset = little_endian(tail, eocd + 16, 4);
    if (cd_offset + cd_size > size || cd_size > (std::uint64_t{1} << 31)) return {};
    std::string cd = read_bytes(pack, cd_offset, static_cast<std::size_t>(cd_size));

    std::vector<std::pair<std::uint64_t, bool>> entries;  // local header offset, NUL in a name
    std::uint64_t declared = 0;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count && at + 46 <= cd.size(); ++i) {
        if (cd.compare(at, 4, "PK\x01\x02", 4) != 0) break;
        std::size_t name_len = little_endian(cd, at + 28, 2), extra_len = little_endian(cd, at + 30, 2),
                    comment_len = little_endian(cd, at + 32, 2);
        std::uint64_t local = little_endian(cd, at + 42, 4);
        if (at + 46 + name_len > cd.size()) break;
        bool nul = std::memchr(cd.data() + at + 46, 0, name_len) != nullptr;
        std::string header = read_bytes(pack, local, 30);
        if (header.size() == 30 && header.compare(0, 4, "PK\x03\x04", 4) == 0) {
            std::string local_name = read_bytes(pack, local + 30, little_endian(header, 26, 2));
            nul = nul || local_name.find('\0') != std::string::npos;
        }
        entries.emplace_back(local, nul);
        declared += std::min<std::uint64_t>(declared_size(cd, at, name_len, extra_len), UINT64_MAX - declared);
        at += 46 + name_len + extra_len + comment_len;
    }
    std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    CentralScan scan;
    for (auto& entry : entries) scan.nul_names.push_back(entry.second);
    if (entries.size() == count) scan.declared_bytes = declared;
    return scan;
}

bool is_sentinel_path(const std::vector<std::string>& parts) {
    return parts.size() >= 2 && parts[0] == "sounds" && parts[1] == "silence.wav";
}

// The pack fills the sound library and nothing else: a file beside it could
// take the place of the user's records.
bool is_library_path(const std::vector<std::string>& parts, bool directory) {
    if (parts.empty()) return directory;
    return parts[0] == "sounds" && (parts.size() >= 2 || directory);
}

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes / (1u << 20) + (bytes % (1u << 20) != 0)) + " MiB";
}

// Room kept free on the disk besides what the pack declares: the staged
// files' metadata and whatever else is writing there meanwhile.
constexpr std::uint64_t space_margin = std::uint64_t{32} << 20;

std::optional<std::uint64_t> free_space(const fs::path& dir) {
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

class Unpacker {
public:
    Unpacker(const PackBuffer& pack, fs::path dest, const StopFlag& stop)
        : m_pack(pack), m_dest(std::move(dest)), m_stop(stop), m_scan(scan_central_directory(pack)) {}

    // Refuses, before anything is written, an archive that declares more than
    // the disk can take or than `max_bytes`; what it then writes may not
    // exceed what it declared.
    Result<void> reserve(std::uint64_t max_bytes) {
        auto space = free_space(m_dest);
        std::uint64_t room = space ? (*space > space_margin ? *space - space_margin : 0) : max_bytes;
        m_budget = std::min(room, max_bytes);
        if (!m_scan.declared_bytes) return {};
        std::uint64_t declared = *m_scan.declared_bytes;
        if (declared > max_bytes) return fail(unpacked_too_large(max_bytes));
        if (declared > room) return fail(not_enough_space(declared, space.value_or(0)));
        m_budget = declared;
        return {};
    }

    // The first pass writes everything but the sentinel; the second only the
    // sentinel. A pass that fails or is stopped puts none of its files in place.
    Result<void> pass(bool sentinel_pass) {
        auto read = read_entries(sentinel_pass);
        if (read && stopped()) read = fail(install_stopped);
        if (!read) {
            m_staged.clear();
            m_touched.clear();
            return read;
        }
        return place_staged();
    }

private:
    bool stopped() const { return m_stop && m_stop(); }

    Result<void> read_entries(bool sentinel_pass) {
        auto reader = archive::make_zip_reader();
        if (!reader) return reader.error();
        struct archive* a = reader->get();
        Cursor cursor{&m_pack};
        archive_read_set_callback_data(a, &cursor);
        archive_read_set_read_callback(a, read_piece);
        archive_read_set_seek_callback(a, seek_to);
        archive_read_set_skip_callback(a, skip_ahead);
        if (archive_read_open1(a) != ARCHIVE_OK) {
            if (m_scan.empty_archive) return {};
            return archive::last_error(a);
        }

        for (std::size_t index = 0;; ++index) {
            if (stopped()) return fail(install_stopped);
            archive_entry* entry = nullptr;
            int status = archive_read_next_header(a, &entry);
            if (status == ARCHIVE_EOF) return {};
            if (status < ARCHIVE_WARN) return archive::last_error(a);

            const char* raw = archive_entry_pathname_utf8(entry);
            if (!raw) raw = archive_entry_pathname(entry);
            std::string_view name = raw ? raw : "";
            if (index < m_scan.nul_names.size() && m_scan.nul_names[index]) return fail(illegal_entry_name);
            auto parts = sanitize_entry_name(name);
            if (!parts) return fail(illegal_entry_name);
            bool directory = names_directory(name) || archive_entry_filetype(entry) == AE_IFDIR;
            if (!is_library_path(*parts, directory)) return fail(illegal_entry_name);
            if (is_sentinel_path(*parts) != sentinel_pass) continue;

            auto written = directory ? make_directory(*parts) : write_file(a, entry, *parts);
            if (!written) return written;
        }
    }

    // One sync of the file system for all staged files costs a fraction of a
    // flush per file, and still no file appears before its data is on disk.
    // Renames become durable before the sentinel can appear.
    Result<void> place_staged() {
        if (m_staged.empty()) return {};
        unique_fd root(::open(m_dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        trace_mark("install sync begins");
        if (!root || ::syncfs(root.get()) != 0) return os_error(errno);
        trace_mark("install synced");
        for (auto& file : m_staged)
            if (auto placed = file.commit(); !placed) return placed;
        m_staged.clear();
        for (const auto& dir : m_touched) {
            unique_fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (fd) ::fsync(fd.get());
        }
        m_touched.clear();
        return {};
    }

    fs::path output_path(const std::vector<std::string>& parts) const {
        fs::path out = m_dest;
        for (const auto& part : parts) out /= part;
        return out;
    }

    Result<void> make_directory(const std::vector<std::string>& parts) {
        std::error_code ec;
        fs::create_directories(output_path(parts), ec);
        if (ec) return os_error(ec);
        return {};
    }

    Result<void> write_file(struct archive* a, archive_entry* entry, const std::vector<std::string>& parts) {
        // A file cannot take the place of the data directory itself.
        if (parts.empty()) return fail(illegal_entry_name);
        fs::path out = output_path(parts);
        std::error_code ec;
        fs::create_directories(out.parent_path(), ec);
        if (ec) return os_error(ec);
        auto file = StagedFile::create(out);
        if (!file) return file.error();
        // Staged before the check, so that the failure removes the file with the others.
        m_staged.push_back(std::move(*file));
        StagedFile& staged = m_staged.back();

        if (archive_entry_filetype(entry) == AE_IFLNK) {
            // Links are never made: the file holds the link's target text.
            const char* target = archive_entry_symlink_utf8(entry);
            if (!target) target = archive_entry_symlink(entry);
            if (target) {
                if (auto counted = count({target, std::strlen(target)}, std::nullopt); !counted) return counted;
                if (auto wrote = staged.write({target, std::strlen(target)}); !wrote) return wrote;
            }
        } else {
            std::optional<std::uint64_t> declared;
            if (archive_entry_size_is_set(entry)) declared = static_cast<std::uint64_t>(archive_entry_size(entry));
            std::uint64_t entry_bytes = 0;
            for (;;) {
                // A large entry takes a while: a quit must not wait for its end.
                if (stopped()) return fail(install_stopped);
                la_ssize_t n = archive_read_data(a, m_chunk.data(), m_chunk.size());
                if (n == 0) break;
                if (n < 0) return archive::last_error(a);
                std::span<const char> data(m_chunk.data(), static_cast<std::size_t>(n));
                entry_bytes += data.size();
                if (declared && entry_bytes > *declared) return fail(entry_larger_than_declared);
                if (auto counted = count(data, declared); !counted) return counted;
                if (auto wrote = staged.write(data); !wrote) return wrote;
            }
        }
        if (auto closed = staged.close(); !closed) return closed;
        m_touched.insert(out.parent_path());
        return {};
    }

    Result<void> count(std::span<const char> data, std::optional<std::uint64_t> declared) {
        m_written += data.size();
        if (m_written <= m_budget) return {};
        return fail(declared ? entry_larger_than_declared : unpacked_too_large(m_budget));
    }

    const PackBuffer& m_pack;
    fs::path m_dest;
    const StopFlag& m_stop;
    CentralScan m_scan;
    std::uint64_t m_budget = UINT64_MAX;  // bytes the whole unpacking may write
    std::uint64_t m_written = 0;
    std::vector<StagedFile> m_staged;  // written, not yet in place, in archive order
    std::set<fs::path> m_touched;
    std::vector<char> m_chunk = std::vector<char>(std::size_t{1} << 16);
};

}  // namespace

std::string not_enough_space(std::uint64_t needed, std::uint64_t available) {
    return "磁盘空间不足: 解压需要 " + mebibytes(needed) + "，可用 " + mebibytes(available);
}

std::string unpacked_too_large(std::uint64_t max_bytes) {
    return "压缩包解压后超过 " + mebibytes(max_bytes) + " 的上限";
}

Result<void> unpack_pack(const PackBuffer& pack, const fs::path& dest, const StopFlag& stop, std::uint64_t max_bytes) {
    Utf8LocaleScope utf8;
    Unpacker unpacker(pack, dest, stop);
    if (auto room = unpacker.reserve(max_bytes); !room) return room;
    if (auto first = unpacker.pass(false); !first) return first;
    return unpacker.pass(true);
}

}  // namespace sonavel
