#pragma once

// The one door to libarchive: owned readers, and libarchive's failures turned into our errors.

#include <archive.h>
#include <archive_entry.h>

#include "core/handle.hpp"
#include "core/result.hpp"

namespace sonavel::archive {

using reader = handle<struct archive, archive_read_free>;

// A reader of ZIP archives only, through the central directory.
Result<reader> make_zip_reader();

// The reader's own text about its last failure.
Error last_error(struct archive* a);

}  // namespace sonavel::archive
