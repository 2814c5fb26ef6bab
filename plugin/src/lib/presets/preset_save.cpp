// Name cleaning, saving a preset file through a temporary file and a rename, and deleting one.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "kesmor/presets/preset_library.hpp"
#include "kesmor/presets/unicode_text.hpp"

namespace kesmor::plugin {
namespace {

// Counted in decoded code points, not bytes, so cutting a name at this limit cannot split a UTF-8
// sequence.
constexpr std::size_t kMaxNameLength = 64;  // Unicode scalar values
constexpr std::string_view kDefaultCategory = "User";
constexpr std::u32string_view kReplacedCharacters = U"<>:\"/\\|?*";
// Entries must stay lower case, because the comparison folds only the name, and three or four
// characters long, because sanitize_name looks here only for those lengths.
constexpr std::array<std::string_view, 11> kReservedNames = {"con",  "prn",  "aux",  "nul",  "com1", "com2",
                                                             "com3", "com4", "lpt1", "lpt2", "lpt3"};

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

template <typename Predicate>
std::u32string trim(std::u32string text, Predicate drop) {
    // The kept part is the half-open range from first to last. If every character is dropped, both
    // loops meet at the same index and the result is empty.
    std::size_t first = 0;
    while (first < text.size() && drop(text[first])) ++first;
    std::size_t last = text.size();
    while (last > first && drop(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool equals_ignoring_ascii_case(std::u32string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended on
        // platforms where char is signed.
        if (c != static_cast<char32_t>(static_cast<unsigned char>(word[i]))) return false;
    }
    return true;
}

std::string system_message(int error) { return std::generic_category().message(error); }

// Writes all bytes and flushes them to storage; on failure returns the errno value.
int write_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_TRUNC lets a temporary file left by an interrupted save be reused under the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may accept fewer bytes than asked, so each pass continues from the count written
        // so far.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    // on stable storage before the rename, so a crash cannot leave an empty preset in place of an old one
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0) return errno;
    return 0;
}

}  // namespace

// Turns free text into a single path component: the result holds no slash and cannot be "." or
// "..". For example, " AC/DC. " is trimmed to "AC/DC.", becomes "AC_DC." and ends as "AC_DC". The
// result is empty when nothing but dots and white space remains, so callers must handle that.
std::string PresetLibrary::sanitize_name(std::string_view text) {
    std::u32string name = trim(decode_utf8(text), is_white_space);
    if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
    for (char32_t& c : name) {
        if (is_control(c) || kReplacedCharacters.find(c) != std::u32string_view::npos) c = U'_';
    }
    // Runs after the cut, which can expose a space or dot at the new end. Leading dots go too, so
    // a cleaned name never starts like the dot-prefixed temporary file in save.
    name = trim(std::move(name), [](char32_t c) { return c == U'.' || is_white_space(c); });
    if (name.size() == 3 || name.size() == 4) {
        for (const auto reserved : kReservedNames) {
            if (equals_ignoring_ascii_case(name, reserved)) {
                // "Con" becomes "_Con". Only short names get here, so the extra character cannot
                // push a name past the length limit.
                name.insert(name.begin(), U'_');
                break;
            }
        }
    }
    return encode_utf8(name);
}

// Expects name and category already cleaned, since both are stored as given.
Preset PresetLibrary::build_record(std::string_view name, std::string_view category, const HostState& state) {
    Preset preset;
    preset.format = kPresetFormat;
    preset.format_version = kPresetFormatVersion;
    preset.plugin = kPresetPluginId;
    preset.name = name;
    preset.category = category;
    preset.note.clear();
    for (const auto& [id, value] : state.params) {
        if (!is_excluded_from_presets(id)) preset.params.emplace(id, value);
    }
    return preset;
}

// Cleans both names, creates the category folder, writes the whole record to a temporary file and
// then renames it into place. An existing preset with the same cleaned name is replaced; "a/b" and
// "a?b" both end up as "a_b.json".
Result<std::filesystem::path> PresetLibrary::save(const std::filesystem::path& folder, std::string_view category,
                                                  std::string_view name, const HostState& state) {
    const std::string clean_name = sanitize_name(name);
    if (clean_name.empty()) return fail("the preset needs a name");
    std::string clean_category = sanitize_name(category);
    if (clean_category.empty()) clean_category = kDefaultCategory;

    const std::filesystem::path target_folder = folder / clean_category;
    std::error_code ec;
    std::filesystem::create_directories(target_folder, ec);  // mode 0777 before the file-creation mask
    if (ec) return fail("preset folder: " + ec.message());

    // Built from the cleaned names, so the name and category inside the file agree with its
    // location.
    const std::string bytes = write_preset_json(build_record(clean_name, clean_category, state));
    // Kept in the target folder so the rename stays within one file system, where it replaces the
    // old file in one step.
    const std::filesystem::path temporary = target_folder / ("." + clean_name + ".json.tmp");
    const std::filesystem::path path = target_folder / (clean_name + ".json");
    if (const int error = write_file(temporary, bytes); error != 0) {
        return fail("writing the file: " + system_message(error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Read before unlink, which may set errno itself.
        const int error = errno;
        ::unlink(temporary.c_str());  // a failure here changes nothing for the caller
        return fail("writing the file: " + system_message(error));
    }
    return path;
}

// An entry without a path counts as a factory preset and is refused. The folder is touched only
// after the file itself has been removed.
Result<void> PresetLibrary::delete_preset(const PresetEntry& entry) {
    if (!entry.path) return fail("a factory preset cannot be deleted");
    if (::unlink(entry.path->c_str()) != 0) return fail(system_message(errno));
    // succeeds only when the folder is now empty; otherwise the folder simply stays
    ::rmdir(entry.path->parent_path().c_str());
    return {};
}

}  // namespace kesmor::plugin
