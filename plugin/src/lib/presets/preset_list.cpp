// The preset folder, reading one folder of preset files, and the sorted preset list.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "kesmor/presets/preset_library.hpp"
#include "kesmor/presets/unicode_text.hpp"
#include "preset_json.hpp"

namespace kesmor::plugin {
namespace {

constexpr std::string_view kRootCategory = "User";

// Whole content of a regular file. Anything else (a named pipe, a device) is not read: opening
// a pipe for reading would wait for a writer.
bool read_regular_file(const std::filesystem::path& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    out.clear();
    char buffer[16384];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return ok;
}

// The file name split at its last ".", as for "Bass.json" -> ("Bass", "json"). A name whose only
// dot is its first character (".json") has no extension.
std::pair<std::string, std::string> split_extension(const std::string& file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {file_name, std::string()};
    return {file_name.substr(0, dot), file_name.substr(dot + 1)};
}

}  // namespace

std::filesystem::path PresetLibrary::folder() {
    std::filesystem::path base;
    const char* data_home = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (data_home != nullptr && data_home[0] != '\0') {
        base = data_home;
    } else if (home != nullptr) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        const char* tmpdir = std::getenv("TMPDIR");
        base = tmpdir != nullptr ? tmpdir : "/tmp";
    }
    return base / "VEK" / "KES-MOR" / "presets";
}

std::vector<PresetEntry> PresetLibrary::load_list() { return build_list(folder()); }

std::vector<PresetEntry> PresetLibrary::build_list(const std::filesystem::path& folder) {
    std::vector<PresetEntry> list = factory_list();
    std::vector<PresetEntry> user;
    const auto subfolders = scan_folder(folder, std::string(kRootCategory), user);
    for (const auto& subfolder : subfolders) {
        const std::string name = subfolder.filename().string();
        if (!is_valid_utf8(name) || name.empty() || name.front() == '.') continue;
        scan_folder(subfolder, name, user);  // deeper folders are not read
    }

    // Sort keys are worked out once; a stable sort keeps the scan order among equal keys.
    struct Keyed {
        std::string category;
        std::string name;
        PresetEntry* entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(user.size());
    for (auto& entry : user) keyed.push_back({to_lower_full(entry.category), to_lower_full(entry.name), &entry});
    // std::string compares its bytes as unsigned values, a proper prefix first
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.category != b.category) return a.category < b.category;
        return a.name < b.name;
    });
    list.reserve(list.size() + keyed.size());
    for (auto& k : keyed) list.push_back(std::move(*k.entry));
    return list;
}

std::vector<std::filesystem::path> PresetLibrary::scan_folder(const std::filesystem::path& folder,
                                                              const std::string& category,
                                                              std::vector<PresetEntry>& entries) {
    std::vector<std::filesystem::path> subfolders;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return subfolders;
    while (true) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr) break;  // the end, or a listing error: either way nothing more to read
        const std::string file_name = item->d_name;
        if (file_name == "." || file_name == "..") continue;
        const std::filesystem::path path = folder / file_name;

        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            subfolders.push_back(path);
            continue;
        }
        const auto [stem, extension] = split_extension(file_name);
        if (extension != "json") continue;  // exact, lower case only
        std::string text;
        if (!read_regular_file(path, text) || !is_valid_utf8(text)) continue;
        auto preset = parse(text);
        if (!preset.ok()) continue;

        PresetEntry entry;
        entry.name = is_valid_utf8(stem) ? stem : preset.value().name;
        entry.category = category;
        entry.preset = std::move(preset).value();
        entry.path = path;
        entry.user_flag = true;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return subfolders;
}

Result<Preset> PresetLibrary::parse(std::string_view text) {
    auto record = read_preset_json(text);
    if (!record.ok()) return fail("damaged preset: " + record.error());
    Preset& preset = record.value();
    if (preset.format != kPresetFormat) return fail("this is not a VEK preset");
    if (preset.plugin != kPresetPluginId) return fail("this preset belongs to another plugin (" + preset.plugin + ")");
    if (preset.format_version > kPresetFormatVersion) return fail("this preset is from a newer version of the plugin");
    return record;
}

}  // namespace kesmor::plugin
