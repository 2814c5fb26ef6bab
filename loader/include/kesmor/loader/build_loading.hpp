#pragma once
// Turning one stored build into a loaded shared object: an anonymous memory file first,
// else a copy in the cache folder verified by SHA-256. Everything here runs under the
// loader's lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "clap/entry.h"
#include "kesmor/common/result.hpp"
#include "kesmor/loader/build_image.hpp"

namespace kesmor::loader {

using EntryResult = Result<const clap_plugin_entry_t*>;

// What stopped the cache way: no verified copy could be opened (`cache`), or a verified
// copy was opened but did not load (`load`). The loader's log writes the two differently.
enum class CacheFailure { none, cache, load };

struct CacheLoadResult {
    const clap_plugin_entry_t* entry = nullptr;  // set when failure is none
    CacheFailure failure = CacheFailure::none;
    std::string message;
};

EntryResult load_from_memory(const BuildImage& row);
CacheLoadResult load_from_cache(const BuildImage& row);

// The cache folder from VEK_SIMD_CACHE, XDG_CACHE_HOME or HOME.
Result<std::string> cache_dir();

// An open read-only descriptor of `path` when it is a regular file (not a link) of `size`
// bytes whose content hashes to `digest`, else -1. Never blocks on what sits at the name.
int open_verified_copy(const std::string& path, std::string_view digest, std::uint64_t size);

// The symbol clap_entry of a dynamic-loader handle; a null handle reports dlerror's message.
EntryResult find_clap_entry(void* handle);

// SHA-256 as 64 lower-case hexadecimal characters; empty when the digest could not be computed.
std::string sha256_hex(const unsigned char* data, std::size_t size);

// One "/" between the parts unless the left part is empty or already ends with "/".
std::string join_path(std::string_view left, std::string_view right);

// "{description} (os error {number})".
std::string os_error_text(int error_number);

}  // namespace kesmor::loader
