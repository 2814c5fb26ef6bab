// Name cleaning, the written file's layout, saving through a temporary file and deleting, with
// real file-system failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kesmor/presets/preset_library.hpp"
#include "presets_test_support.hpp"

namespace kesmor::plugin {
namespace {

using testing::PermissionBitsHold;
using testing::preset_text;
using testing::read_bytes;
using testing::TempFolder;
using testing::write_bytes;
namespace fs = std::filesystem;

// Checks the writing side of PresetLibrary: how names are cleaned, what bytes a record becomes,
// and what save and delete_preset leave on disk. The expected layouts are golden files read from
// kData. The save and delete tests work in a TempFolder and look at the result through
// files_below, which also shows hidden leftovers, and through build_list or parse, which show what
// a later reader would get. Failures are provoked with real obstacles in the tree, and the tests
// check both the message and that nothing half-written remains.
const fs::path kData = KESMOR_PRESETS_TEST_DATA;

// The state of freshly constructed parameters, for tests in which the values themselves do not
// matter.
HostState default_state() {
    const PluginParams params;
    return HostState::snapshot(params);
}

// Every file below `root`, as paths relative to it.
std::vector<std::string> files_below(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // Folders are left out, so an empty folder does not show up in the result and has to be
        // checked separately.
        if (!item.is_directory()) files.push_back(fs::relative(item.path(), root).string());
    }
    // The iterator's order is unspecified, so the paths are sorted to be comparable with a fixed
    // list.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PresetName, Cleaning) {
    const std::string a63(63, 'a');
    const std::string a64(64, 'a');
    const struct {
        std::string text;
        std::string clean;
    } cases[] = {
        {" . . ", ""},
        {"", ""},
        {std::string(70, 'x'), std::string(64, 'x')},  // cut to 64 characters
        {a63 + ":bcd", a63 + "_"},
        {"  Lead: big? bright. ", "Lead_ big_ bright"},
        {"aux", "_aux"},
        {"NUL", "_NUL"},
        {"Com3", "_Com3"},
        {"lpt1", "_lpt1"},
        {"COM5", "COM5"},
        {"con1", "con1"},
        {"aux.json", "aux.json"},
        {" aux. ", "_aux"},  // reserved after the trimming
        {"a\tb", "a_b"},
        {"Pad\xC2\xA0", "Pad"},      // no-break space U+00A0 at the end
        {"\xE3\x80\x80Pad", "Pad"},  // ideographic space U+3000
        {"<>:\"/\\|?*", "_________"},
        {"a\x7F"
         "b\xC2\x9F"
         "c",
         "a_b_c"},  // U+007F and U+009F
        // the control characters at both ends of their two ranges, and their neighbours that stay
        {std::string("a\0b", 3), "a_b"},  // U+0000
        {"a\x1F"
         "b",
         "a_b"},              // U+001F
        {"Pad\x1F", "Pad_"},  // replaced at the end, not trimmed
        {"\x1F"
         "Pad",
         "_Pad"},
        {"a\xC2\x80"
         "b",
         "a_b"},                  // U+0080
        {"Pad\xC2\x9F", "Pad_"},  // U+009F at the end
        {"a b~c\xC2\xA0"
         "d\xC2\xA1",
         "a b~c\xC2\xA0"
         "d\xC2\xA1"},  // U+0020, U+007E, U+00A0, U+00A1 stay
        {"\xC2\xA0"
         "\x01"
         "x",
         "_x"},  // the control character stays as "_": only the first trim is of white space
        {"\xC3\xA9t\xC3\xA9 \xE2\x99\xAA", "\xC3\xA9t\xC3\xA9 \xE2\x99\xAA"},  // letters outside ASCII stay
        {"..Drums..", "Drums"},
        // 64 characters counted as code points, not bytes: 63 'a' then "é" then more
        {a63 + "\xC3\xA9"
               "zzz",
         a63 + "\xC3\xA9"},
        // the cut comes before the final trim, so a cut ending in spaces and dots loses them
        {a64.substr(0, 60) + "  .. tail", a64.substr(0, 60)},
    };
    for (const auto& c : cases) EXPECT_EQ(PresetLibrary::sanitize_name(c.text), c.clean) << "[" << c.text << "]";
}

// The comparison is byte for byte, so a change in key order, indentation or number format fails
// here.
TEST(PresetWriter, LayoutMatchesTheGoldenFiles) {
    EXPECT_EQ(write_preset_json(PresetLibrary::build_record("Golden", "User", default_state())),
              read_bytes(kData / "default_state.json"));

    Preset preset;
    preset.format = "vek-preset";
    // Version 0 and the params left empty show that the writer puts out what the record holds and
    // has a fixed form for an empty map.
    preset.format_version = 0;
    preset.plugin = kPresetPluginId;
    preset.name = "Caf\xC3\xA9";  // written as UTF-8, not escaped
    preset.category = "Keys";
    // A line break, quotes, a backslash and a control character each need escaping in a JSON
    // string.
    preset.note = "line\nbreak \"q\" \\ \x01";
    EXPECT_EQ(write_preset_json(preset), read_bytes(kData / "empty_params.json"));
}

TEST(PresetWriter, GoldenFilesReadBackToTheirRecords) {
    for (const char* file : {"default_state.json", "empty_params.json"}) {
        const std::string text = read_bytes(kData / file);
        const auto preset = PresetLibrary::parse(text);
        ASSERT_TRUE(preset.ok()) << file << ": " << preset.error();
        // Parsing and writing again must give the same bytes, so neither direction may lose or
        // reorder anything in these files.
        EXPECT_EQ(write_preset_json(preset.value()), text) << file;
    }
}

TEST(PresetSave, WritesTheRecordThatTheListReadsBack) {
    TempFolder tmp;
    PluginParams params;
    params.set_f32(ParamId::Mix, 0.3f);
    // Changed from outside the saved set: the checks below expect no "os" in the file.
    params.set_i32(ParamId::Os, 2);
    params.set_index(ParamId::Opto, 7);
    const HostState state = HostState::snapshot(params);

    const auto saved = PresetLibrary::save(tmp.path(), "  Vocals ", "Lead: 1", state);
    ASSERT_TRUE(saved.ok()) << saved.error();
    // Both parts of the path are cleaned: "  Vocals " is trimmed and the colon in "Lead: 1"
    // becomes "_".
    EXPECT_EQ(saved.value(), tmp.path() / "Vocals" / "Lead_ 1.json");
    EXPECT_EQ(files_below(tmp.path()), std::vector<std::string>{"Vocals/Lead_ 1.json"});  // no temporary left

    const std::string bytes = read_bytes(saved.value());
    // The file ends with the closing brace, without a line break after it.
    EXPECT_EQ(bytes.back(), '}');
    for (const char* excluded : {"\"os\"", "\"ext\"", "\"power\""}) EXPECT_EQ(bytes.find(excluded), std::string::npos);

    const auto list = PresetLibrary::build_list(tmp.path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "Lead_ 1");
    EXPECT_EQ(list[1].category, "Vocals");
    EXPECT_EQ(list[1].path, saved.value());
    EXPECT_TRUE(list[1].user_flag);
    // Built from the cleaned names, because save stores those in the record and not the texts it
    // was given.
    const Preset expected = PresetLibrary::build_record("Lead_ 1", "Vocals", state);
    EXPECT_EQ(list[1].preset, expected);
    EXPECT_EQ(expected.params.size(), 15u);
    EXPECT_EQ(expected.params.at("mix"), StoredParamValue::f32(0.3f));
    // Index 7 is stored as the text of the choice and not as a number.
    EXPECT_EQ(expected.params.at("opto"), StoredParamValue::text("lt2001"));
    EXPECT_EQ(expected.note, "");
}

// An empty name after cleaning is an error, while an empty category falls back to User. The name
// is checked before any folder is made.
TEST(PresetSave, NamesAndCategories) {
    TempFolder tmp;
    const HostState state = default_state();
    const auto no_name = PresetLibrary::save(tmp.path(), "User", " .. . ", state);
    ASSERT_FALSE(no_name.ok());
    EXPECT_EQ(no_name.error(), "the preset needs a name");
    EXPECT_FALSE(fs::exists(tmp.path() / "User"));  // nothing written, no folder made

    const auto spaces = PresetLibrary::save(tmp.path(), "   ", "Pad", state);
    ASSERT_TRUE(spaces.ok()) << spaces.error();
    EXPECT_EQ(spaces.value(), tmp.path() / "User" / "Pad.json");

    const auto reserved = PresetLibrary::save(tmp.path(), "nul", "aux.json", state);
    ASSERT_TRUE(reserved.ok()) << reserved.error();
    // ".json" is appended even when the name already ends that way.
    EXPECT_EQ(reserved.value(), tmp.path() / "_nul" / "aux.json.json");
}

TEST(PresetSave, SavingTwiceKeepsOneFileWithTheSecondContent) {
    TempFolder tmp;
    PluginParams params;
    ASSERT_TRUE(PresetLibrary::save(tmp.path(), "Keys", "Same", HostState::snapshot(params)).ok());
    // Makes the second content differ from the first, so that the value read back shows which save
    // won.
    params.set_f32(ParamId::Gain, 7.5f);
    const auto second = PresetLibrary::save(tmp.path(), "Keys", "Same", HostState::snapshot(params));
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(files_below(tmp.path()), std::vector<std::string>{"Keys/Same.json"});
    const auto read = PresetLibrary::parse(read_bytes(second.value()));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value().params.at("gain"), StoredParamValue::f32(7.5f));
}

// The list shows files in the root and files in the subfolder User under the same category, but
// save writes only to the subfolder. Two entries named Pad can therefore exist side by side.
TEST(PresetSave, CategoryUserIsASubfolderAndLeavesARootFileAlone) {
    TempFolder tmp;
    write_bytes(tmp.path() / "Pad.json", preset_text("Old"));
    const auto saved = PresetLibrary::save(tmp.path(), "User", "Pad", default_state());
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), tmp.path() / "User" / "Pad.json");
    EXPECT_EQ(read_bytes(tmp.path() / "Pad.json"), preset_text("Old"));
}

// Failures from the file system. The cases are made with files standing where folders are
// expected (and folders where files are), which stop root as well as everyone else.
TEST(PresetSave, FolderThatCannotBeCreated) {
    TempFolder tmp;
    write_bytes(tmp.path() / "file", "x");
    // the preset folder's parent is a regular file
    const auto under_file = PresetLibrary::save(tmp.path() / "file" / "presets", "User", "Pad", default_state());
    ASSERT_FALSE(under_file.ok());
    EXPECT_EQ(under_file.error(), "preset folder: Not a directory");
    // the category folder's name is taken by a regular file
    write_bytes(tmp.path() / "presets" / "Keys", "x");
    const auto taken = PresetLibrary::save(tmp.path() / "presets", "Keys", "Pad", default_state());
    ASSERT_FALSE(taken.ok());
    // Only the prefix is compared, so the system's wording for this case may vary.
    EXPECT_EQ(taken.error().rfind("preset folder: ", 0), 0u) << taken.error();
    EXPECT_EQ(files_below(tmp.path()), (std::vector<std::string>{"file", "presets/Keys"}));
}

TEST(PresetSave, TemporaryFileThatCannotBeWritten) {
    TempFolder tmp;
    // The temporary file is the final name with a dot before it and .tmp after it, in the same
    // folder, so this folder blocks its creation.
    fs::create_directories(tmp.path() / "User" / ".Pad.json.tmp");  // a folder in the temporary file's place
    const auto saved = PresetLibrary::save(tmp.path(), "User", "Pad", default_state());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "writing the file: Is a directory");
    EXPECT_FALSE(fs::exists(tmp.path() / "User" / "Pad.json"));
    EXPECT_EQ(PresetLibrary::build_list(tmp.path()).size(), 1u);
}

TEST(PresetSave, RenameOntoAFolderFails) {
    TempFolder tmp;
    // Here the temporary file can be written and only the last step, the rename onto a folder,
    // fails. The temporary must then be cleaned up.
    write_bytes(tmp.path() / "User" / "Pad.json" / "keep", "x");  // a folder with content in the file's place
    const auto saved = PresetLibrary::save(tmp.path(), "User", "Pad", default_state());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "writing the file: Is a directory");
    EXPECT_EQ(files_below(tmp.path()), std::vector<std::string>{"User/Pad.json/keep"});  // temporary removed
    EXPECT_EQ(PresetLibrary::build_list(tmp.path()).size(), 1u);
}

TEST(PresetSave, ReadOnlyFolder) {
    TempFolder tmp;
    write_bytes(tmp.path() / "User" / "Pad.json", preset_text("Old"));
    ASSERT_EQ(::chmod((tmp.path() / "User").c_str(), 0555), 0);
    const PermissionBitsHold bits;  // for root too
    ASSERT_EQ(::faccessat(AT_FDCWD, (tmp.path() / "User").c_str(), W_OK, AT_EACCESS), -1)
        << "the folder was meant to be read-only";
    const auto saved = PresetLibrary::save(tmp.path(), "User", "Pad", default_state());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "writing the file: Permission denied");
    EXPECT_EQ(read_bytes(tmp.path() / "User" / "Pad.json"), preset_text("Old"));  // the older file is untouched

    const auto no_folder = PresetLibrary::save(tmp.path() / "User", "Sub", "Pad", default_state());
    ASSERT_FALSE(no_folder.ok());
    EXPECT_EQ(no_folder.error(), "preset folder: Permission denied");
}

TEST(PresetDelete, RemovesTheFileAndAnEmptiedFolder) {
    TempFolder tmp;
    const auto a = PresetLibrary::save(tmp.path(), "Drums", "A", default_state());
    const auto b = PresetLibrary::save(tmp.path(), "Drums", "B", default_state());
    ASSERT_TRUE(a.ok() && b.ok());
    auto list = PresetLibrary::build_list(tmp.path());
    ASSERT_EQ(list.size(), 3u);

    // The list is sorted as Init, A, B, so index 1 is A and index 2 is B. It is not rebuilt
    // between the deletions, since each entry carries its own path.
    ASSERT_TRUE(PresetLibrary::delete_preset(list[1]).ok());  // one of two: the folder stays
    EXPECT_FALSE(fs::exists(a.value()));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "Drums"));

    ASSERT_TRUE(PresetLibrary::delete_preset(list[2]).ok());  // the last one: the folder goes
    EXPECT_FALSE(fs::exists(tmp.path() / "Drums"));
    // Only the folder that held the file is removed, not the preset folder above it.
    EXPECT_TRUE(fs::exists(tmp.path()));
}

// For a file in the root, the folder that held it is the preset folder itself, so that one goes
// when it is empty. A later save has to create it again.
TEST(PresetDelete, TheLastFileOfThePresetFolderRemovesIt) {
    TempFolder tmp;
    const fs::path presets = tmp.path() / "presets";
    write_bytes(presets / "Pad.json", preset_text());
    const auto list = PresetLibrary::build_list(presets);
    ASSERT_EQ(list.size(), 2u);
    ASSERT_TRUE(PresetLibrary::delete_preset(list[1]).ok());
    EXPECT_FALSE(fs::exists(presets));
    ASSERT_TRUE(PresetLibrary::save(presets, "User", "Pad", default_state()).ok());  // made again
}

TEST(PresetDelete, Failures) {
    TempFolder tmp;
    // The factory entry has no file behind it and is refused with a message of its own.
    const auto factory = PresetLibrary::delete_preset(PresetLibrary::factory_list().front());
    ASSERT_FALSE(factory.ok());
    EXPECT_EQ(factory.error(), "a factory preset cannot be deleted");

    write_bytes(tmp.path() / "Keys" / "Gone.json", preset_text());
    write_bytes(tmp.path() / "Keys" / "Stays.json", preset_text());
    const auto list = PresetLibrary::build_list(tmp.path());
    ASSERT_EQ(list.size(), 3u);
    fs::remove(tmp.path() / "Keys" / "Gone.json");  // removed by other means
    // The entry is now stale. Deleting it reports the system's error, without a prefix, instead of
    // counting as done.
    const auto gone = PresetLibrary::delete_preset(list[1]);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "No such file or directory");
    EXPECT_TRUE(fs::exists(tmp.path() / "Keys" / "Stays.json"));
}

}  // namespace
}  // namespace kesmor::plugin
