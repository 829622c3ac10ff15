#pragma once
// The settings key read without touching the file: for the command line's reports, which
// run beside a qvt that owns the file. A file that is missing, not a regular file, larger
// than the limit or not TOML reads as an empty key; nothing is ever renamed or written.

#include <filesystem>
#include <memory>

#include "platform/key_store.h"

std::unique_ptr<Tkey_store> read_key_store(const std::filesystem::path& folder);
