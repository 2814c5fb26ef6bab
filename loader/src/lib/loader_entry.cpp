#include "kesmor/loader/loader_entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

#include "kesmor/loader/build_image.hpp"
#include "kesmor/loader/build_level.hpp"
#include "kesmor/loader/build_loading.hpp"

namespace kesmor::loader {
namespace {

struct LoaderState {
    std::mutex lock;                             // held across every call into the build, by all three entry functions
    bool loaded = false;                         // set once a build's entry has been found; never cleared
    const clap_plugin_entry_t* entry = nullptr;  // the loaded build's clap_entry, fixed once loaded
    std::uint32_t init_count = 0;                // successful forwarded init calls not yet matched by a deinit
};

// One per process; the build stays mapped until the process ends.
LoaderState g_state;

// Writes the whole piece, repeating interrupted writes; false when a write fails.
bool write_piece(int fd, std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t n = ::write(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Appends "simd: {text}\n" to the file VEK_SIMD_LOG names. Problems with the file are
// ignored: they never change what init returns.
void write_log_line(std::string_view text) {
    const char* path = std::getenv("VEK_SIMD_LOG");
    if (path == nullptr) return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    if (write_piece(fd, "simd: ") && write_piece(fd, text)) write_piece(fd, "\n");
    ::close(fd);
}

// Walks the stored builds from the highest allowed level down; the first one that loads
// wins. The log text records every attempt.
const clap_plugin_entry_t* load_best_build(std::string& log_text) {
    const Level allowed = allowed_level();
    const Level cpu = cpu_level();
    log_text = "procesor ";
    log_text += level_label(cpu);
    log_text += ", použiteľné ";
    log_text += level_label(allowed);

    for (const BuildImage& row : BUILD_IMAGES) {
        if (row.level > allowed) continue;
        const std::string_view label = level_label(row.level);
        EntryResult from_memory = load_from_memory(row);
        if (from_memory.ok()) {
            log_text += ", verzia " + std::string(label) + " (memfd)";
            return from_memory.value();
        }
        const CacheLoadResult from_cache = load_from_cache(row);
        if (from_cache.failure == CacheFailure::none) {
            log_text += ", verzia " + std::string(label) + " (cache)";
            return from_cache.entry;
        }
        log_text += ", " + std::string(label) + " zlyhala: " + from_memory.error();
        log_text += from_cache.failure == CacheFailure::cache ? "; cache: " : "; ";
        log_text += from_cache.message;
    }
    log_text += ", ŽIADNA verzia";
    return nullptr;
}

bool loader_init(const char* plugin_path) noexcept {
    try {
        std::lock_guard<std::mutex> guard(g_state.lock);
        if (!g_state.loaded) {
            std::string log_text;
            const clap_plugin_entry_t* entry = load_best_build(log_text);
            // The line is written before the build's own init runs, found or not.
            write_log_line(log_text);
            if (entry == nullptr) return false;
            g_state.loaded = true;
            g_state.entry = entry;
            g_state.init_count = 0;
        }
        if (g_state.entry->init == nullptr || !g_state.entry->init(plugin_path)) return false;
        ++g_state.init_count;
        return true;
    } catch (...) {
        return false;
    }
}

void loader_deinit() noexcept {
    try {
        std::lock_guard<std::mutex> guard(g_state.lock);
        if (!g_state.loaded || g_state.init_count == 0) return;
        --g_state.init_count;
        if (g_state.entry->deinit != nullptr) g_state.entry->deinit();
    } catch (...) {}
}

const void* loader_get_factory(const char* factory_id) noexcept {
    try {
        std::lock_guard<std::mutex> guard(g_state.lock);
        if (!g_state.loaded || g_state.entry->get_factory == nullptr) return nullptr;
        return g_state.entry->get_factory(factory_id);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

const clap_plugin_entry_t loader_entry = {
    CLAP_VERSION_INIT,
    loader_init,
    loader_deinit,
    loader_get_factory,
};

}  // namespace kesmor::loader
