#include "archive.hpp"

#include <string>

namespace sonavel::archive {

Result<reader> make_zip_reader() {
    reader a(archive_read_new());
    if (!a) return fail("cannot create a ZIP reader");
    // The seekable reader walks the central directory, which is the archive's
    // authoritative list; local headers may disagree with it.
    if (archive_read_support_format_zip_seekable(a.get()) != ARCHIVE_OK) return last_error(a.get());
    // Names without the UTF-8 flag are code page 437, whatever the locale says.
    if (archive_read_set_format_option(a.get(), "zip", "hdrcharset", "CP437") != ARCHIVE_OK) return last_error(a.get());
    return a;
}

Error last_error(struct archive* a) {
    const char* text = archive_error_string(a);
    if (text && *text) return fail(text);
    return fail("unreadable ZIP archive (error " + std::to_string(archive_errno(a)) + ")");
}

}  // namespace sonavel::archive
