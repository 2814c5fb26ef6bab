// The preset folder from the environment and the preset list read from a folder tree.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "kesmor/presets/preset_library.hpp"
#include "presets_test_support.hpp"

namespace kesmor::plugin {
namespace {

using testing::PermissionBitsHold;
using testing::preset_text;
using testing::TempFolder;
using testing::write_bytes;
namespace fs = std::filesystem;

// What the list tests compare: they write files into a temporary folder, have PresetLibrary read
// it and reduce the result to these pairs. Comparing whole vectors checks the order, the number of
// entries and the absence of unwanted files at once, so a file that must be skipped needs no check
// of its own.
struct NameAndCategory {
    std::string name;
    std::string category;
    bool operator==(const NameAndCategory&) const = default;
};

// Keeps the order of the list. Path, user flag and the record itself are dropped here, so tests
// that care about them look at the entries directly.
std::vector<NameAndCategory> names_of(const std::vector<PresetEntry>& list) {
    std::vector<NameAndCategory> out;
    for (const auto& e : list) out.push_back({e.name, e.category});
    return out;
}

// The subfolders of a folder in the order the directory listing gives them.
std::vector<std::string> listing_order(const fs::path& folder) {
    // readdir gives no sorted order; it depends on the file system. The sorting test therefore
    // asks for the actual order instead of assuming one.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* item = ::readdir(dir)) {
        const std::string name = item->d_name;
        if (name != "." && name != ".." && fs::is_directory(folder / name)) names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Sets or clears environment variables for one test and puts the old values back.
class Environment {
public:
    // A null value removes the variable, while "" sets it to an empty text; the folder test needs
    // both. The old value has to be remembered before the first change.
    void set(const char* name, const char* value) {
        remember(name);
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Runs also when an ASSERT leaves the test early. The environment belongs to the whole
    // process, so a value left behind would reach later tests. A variable that was unset before is
    // removed again, not set to empty.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    void remember(const char* name) {
        // Only the first value seen for a name is kept. If a name is set twice, the second call
        // would otherwise save the test's own value as the old one.
        for (const auto& s : saved_) {
            if (s.first == name) return;
        }
        // The text is copied because the pointer from getenv may no longer be valid once setenv
        // changes the variable.
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PresetFolder, ChosenFromTheEnvironment) {
    // The rows go down the order of choice: XDG_DATA_HOME if it is not empty, then HOME with
    // .local/share added, then TMPDIR, then /tmp. An empty HOME still counts as set, so the fourth
    // row gives a relative path instead of moving on to TMPDIR.
    const struct {
        const char* xdg;
        const char* home;
        const char* tmpdir;
        const char* base;
    } cases[] = {
        {"/data", "/home/u", "/t", "/data"},
        {"", "/home/u", "/t", "/home/u/.local/share"},  // empty XDG_DATA_HOME counts as unset
        {nullptr, "/home/u", "/t", "/home/u/.local/share"},
        {nullptr, "", "/t", ".local/share"},  // empty HOME: relative to the working directory
        {nullptr, nullptr, "/t", "/t"},
        {nullptr, nullptr, nullptr, "/tmp"},
        {"/d\xFF", nullptr, nullptr, "/d\xFF"},  // raw bytes, not UTF-8
    };
    for (const auto& c : cases) {
        Environment env;
        // All three are set or cleared in each row, so the variables of the shell running the
        // tests cannot decide the result.
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        env.set("TMPDIR", c.tmpdir);
        EXPECT_EQ(PresetLibrary::folder(), fs::path(c.base) / "VEK" / "KES-MOR" / "presets") << c.base;
    }
}

TEST(PresetList, NoFolderGivesTheFactoryEntryAlone) {
    TempFolder tmp;
    // A folder that does not exist is no error; the factory entry is still there.
    const auto list = PresetLibrary::build_list(tmp.path() / "missing");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Init");
    EXPECT_EQ(list[0].category, "Init");
    EXPECT_FALSE(list[0].user_flag);
    EXPECT_FALSE(list[0].path.has_value());
    EXPECT_EQ(list[0].preset, PresetLibrary::factory_preset());

    // Declared after the temporary folder and so destroyed before it: the variable has its old
    // value back by the time the folder object goes.
    Environment env;  // load_list reads the folder the environment names
    env.set("XDG_DATA_HOME", tmp.path().c_str());
    write_bytes(tmp.path() / "VEK" / "KES-MOR" / "presets" / "Lead.json", preset_text());
    EXPECT_EQ(names_of(PresetLibrary::load_list()), (std::vector<NameAndCategory>{{"Init", "Init"}, {"Lead", "User"}}));
}

TEST(PresetList, RootFilesAreUserAndSubfoldersAreCategories) {
    TempFolder tmp;
    write_bytes(tmp.path() / "Lead.json", preset_text("Other"));  // listed by its file name
    write_bytes(tmp.path() / "Pad.json", preset_text());
    write_bytes(tmp.path() / "Drums" / "Kick.json", preset_text());
    const auto list = PresetLibrary::build_list(tmp.path());
    // Init comes first although "drums" sorts before "init": the factory entry stays ahead of the
    // sorted files.
    EXPECT_EQ(names_of(list),
              (std::vector<NameAndCategory>{{"Init", "Init"}, {"Kick", "Drums"}, {"Lead", "User"}, {"Pad", "User"}}));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[2].path, tmp.path() / "Lead.json");
    // The record keeps the name written in it; only the entry takes its name from the file.
    EXPECT_EQ(list[2].preset.name, "Other");
    EXPECT_TRUE(list[2].user_flag);
}

TEST(PresetList, WhatIsNotListed) {
    TempFolder tmp;
    const fs::path& root = tmp.path();
    // A hidden folder is not taken as a category, unlike the hidden file further down, which is
    // listed.
    write_bytes(root / ".git" / "x.json", preset_text());
    // The extension is compared in exact case, and for the next file the last extension is .tmp,
    // so neither counts as a preset.
    write_bytes(root / "Bass.JSON", preset_text());
    write_bytes(root / "Bass.json.tmp", preset_text());
    write_bytes(root / ".Half.json.tmp", preset_text().substr(0, 20));  // a save's leftover
    // Only the folder itself and its direct subfolders are read; this file lies one level too
    // deep.
    write_bytes(root / "Drums" / "Old" / "Deep.json", preset_text());
    write_bytes(root / ".Bass.json", preset_text());                 // a hidden file is read like any other
    write_bytes(root / ".json", preset_text());                      // no extension: the whole name is the stem
    // Since the file name cannot serve as text, the entry is named after the record. A folder has
    // no such second name, so the category in the next line is left out with its file.
    write_bytes(root / "\xFF\xFE.json", preset_text("FromRecord"));  // a name that is not UTF-8
    write_bytes(root / "\xFF" / "Hidden.json", preset_text());       // a folder name that is not UTF-8
    write_bytes(root / "Latin1.json", "{\"format\":\"vek-preset\xE9\"}");
    ASSERT_EQ(::mkfifo((root / "Pipe.json").c_str(), 0644), 0);  // must not block the reader
    // A folder with a preset's extension is not read as a file, and being empty it adds no entries
    // as a category either.
    fs::create_directories(root / "Folder.json");
    EXPECT_EQ(names_of(PresetLibrary::build_list(root)),
              (std::vector<NameAndCategory>{{"Init", "Init"}, {".Bass", "User"}, {"FromRecord", "User"}}));
}

TEST(PresetList, WhichRecordsAreAccepted) {
    const std::string id(kPresetPluginId);
    // Leaves out format_version and params, so that each row can add, change or omit them.
    const std::string fields = "\"format\":\"vek-preset\",\"plugin\":\"" + id + "\",\"name\":\"N\"";
    // A record may be an object or an array. The array is positional and needs exactly seven
    // elements, so category and note cannot be left out there, although they can in an object.
    // Version 0 is accepted and 2 is not. Format and plugin id must match exactly; one trailing
    // space is enough to refuse a record.
    const struct {
        std::string text;
        bool listed;
    } cases[] = {
        {preset_text(), true},
        {"{" + fields + ",\"format_version\":1,\"params\":{}}", true},                      // no category, no note
        {"{" + fields + ",\"format_version\":1,\"category\":\"c\",\"note\":\"\"}", false},  // no params
        {"{" + fields + ",\"format_version\":0,\"params\":{}}", true},
        {"{" + fields + ",\"format_version\":2,\"params\":{}}", false},
        {"[\"vek-preset\",1,\"" + id + "\",\"N\",\"C\",\"\",{}]", true},
        {"[\"vek-preset\",1,\"" + id + "\",\"N\",\"C\",{}]", false},
        {"[\"vek-preset\",1,\"" + id + "\",\"N\",\"C\",\"\",{},{}]", false},
        {"{" + fields + ",\"format_version\":1,\"params\":{},\"name\":\"M\"}", false},  // repeated key
        {"{\"format\":\"vek-preset \",\"plugin\":\"" + id + "\",\"name\":\"N\",\"format_version\":1,\"params\":{}}",
         false},
        {"{\"format\":\"vek-preset\",\"plugin\":\"org.example.other\",\"name\":\"N\",\"format_version\":1,\"params\":{}"
         "}",
         false},
        {preset_text() + "\n" + preset_text(), false},  // a second value
        {preset_text() + " \r\n\t", true},
        {"\xEF\xBB\xBF" + preset_text(), false},  // byte-order mark
    };
    for (const auto& c : cases) {
        TempFolder tmp;
        write_bytes(tmp.path() / "P.json", c.text);
        // The factory entry always counts, so an accepted file gives 2 entries and a refused one
        // leaves 1.
        EXPECT_EQ(PresetLibrary::build_list(tmp.path()).size(), c.listed ? 2u : 1u) << c.text;
    }
}

TEST(PresetList, SortedByLowerCasedCategoryThenName) {
    TempFolder tmp;
    const fs::path& root = tmp.path();
    // drums and Drums are two folders, but their lower-cased keys are equal, so their files mix:
    // Hat, kick, the two sames, Snare. Comparing by raw case would put all of Drums first.
    write_bytes(root / "drums" / "kick.json", preset_text());
    write_bytes(root / "drums" / "Snare.json", preset_text());
    write_bytes(root / "drums" / "Same.json", preset_text());
    write_bytes(root / "Drums" / "Hat.json", preset_text());
    write_bytes(root / "Drums" / "same.json", preset_text());
    write_bytes(root / "User" / "Pad.json", preset_text());
    write_bytes(root / "Pad.json", preset_text());
    // "Éb" and "éa": the full lower-case mapping orders éa first; comparing the raw bytes would not
    write_bytes(root / "Keys" /
                    "\xC3\x89"
                    "b.json",
                preset_text());
    write_bytes(root / "Keys" /
                    "\xC3\xA9"
                    "a.json",
                preset_text());
    write_bytes(root /
                    "\xC3\x89"
                    "t\xC3\xA9" /
                    "Z.json",
                preset_text());  // "été" sorts after ASCII
    write_bytes(root / "Zoo" / "A.json", preset_text());

    const auto list = PresetLibrary::build_list(root);
    // "Same" and "same" have equal keys: they stay in the order of their folders in the listing
    const auto order = listing_order(root);
    const auto upper = std::find(order.begin(), order.end(), "Drums");
    const auto lower = std::find(order.begin(), order.end(), "drums");
    const NameAndCategory same_upper{"same", "Drums"}, same_lower{"Same", "drums"};
    // Equal keys must keep the order in which they were scanned, so the expected list follows
    // whichever of the two folders the listing names first.
    const bool upper_first = upper < lower;

    const std::vector<NameAndCategory> expected = {
        {"Init", "Init"},
        {"Hat", "Drums"},
        {"kick", "drums"},
        upper_first ? same_upper : same_lower,
        upper_first ? same_lower : same_upper,
        {"Snare", "drums"},
        {"\xC3\xA9"
         "a",
         "Keys"},
        {"\xC3\x89"
         "b",
         "Keys"},
        {"Pad", "User"},  // directly in the folder: scanned first
        {"Pad", "User"},  // in the subfolder User
        {"A", "Zoo"},
        {"Z",
         "\xC3\x89"
         "t\xC3\xA9"},
    };
    EXPECT_EQ(names_of(list), expected);
    ASSERT_EQ(list.size(), expected.size());
    // The two Pad entries have the same name and category; only the path shows that the file in
    // the root comes before the one in the subfolder.
    EXPECT_EQ(list[8].path, root / "Pad.json");
    EXPECT_EQ(list[9].path, root / "User" / "Pad.json");
}

TEST(PresetList, UnreadableFilesAndFoldersAreLeftOut) {
    TempFolder tmp;
    write_bytes(tmp.path() / "Ok.json", preset_text());
    write_bytes(tmp.path() / "Locked.json", preset_text());
    // All files are written before the modes are cleared, since an ordinary user could not create
    // one in a closed folder afterwards.
    write_bytes(tmp.path() / "Closed" / "In.json", preset_text());
    ::chmod((tmp.path() / "Locked.json").c_str(), 0);
    ::chmod((tmp.path() / "Closed").c_str(), 0);
    const PermissionBitsHold bits;  // for root too
    // Checks the precondition first: if the file could still be read, the comparison below would
    // fail for the wrong reason. AT_EACCESS asks for the effective user, the one that counts when
    // a file is opened.
    ASSERT_EQ(::faccessat(AT_FDCWD, (tmp.path() / "Locked.json").c_str(), R_OK, AT_EACCESS), -1)
        << "the file was meant to be unreadable";
    // One closed file or folder costs only its own entries; the scan goes on and still finds Ok.
    EXPECT_EQ(names_of(PresetLibrary::build_list(tmp.path())),
              (std::vector<NameAndCategory>{{"Init", "Init"}, {"Ok", "User"}}));
}

TEST(PresetList, AFileWhoseReadingFailsIsLeftOut) {
    // Reading /proc/self/mem at offset 0 fails with an I/O error, for root too.
    TempFolder tmp;
    write_bytes(tmp.path() / "Ok.json", preset_text());
    // Unlike the locked file above, this one can be opened and fails only when it is read, which
    // is a separate path through the reader.
    fs::create_symlink("/proc/self/mem", tmp.path() / "Mem.json");
    EXPECT_EQ(names_of(PresetLibrary::build_list(tmp.path())),
              (std::vector<NameAndCategory>{{"Init", "Init"}, {"Ok", "User"}}));
}

TEST(PresetList, ABrokenLinkIsSkippedAndALinkedFolderIsRead) {
    TempFolder tmp;
    write_bytes(tmp.path() / "elsewhere" / "Linked.json", preset_text());
    fs::create_directories(tmp.path() / "presets");
    // The linked folder lies outside the preset folder, so its file can be reached only through
    // the link. The category is the name of the link, Shared, not that of its target.
    fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "presets" / "Shared");
    // The target is never created, so the link has a matching name but nothing behind it.
    fs::create_symlink(tmp.path() / "gone.json", tmp.path() / "presets" / "Dangling.json");
    EXPECT_EQ(names_of(PresetLibrary::build_list(tmp.path() / "presets")),
              (std::vector<NameAndCategory>{{"Init", "Init"}, {"Linked", "Shared"}}));
}

}  // namespace
}  // namespace kesmor::plugin
