#include <gtest/gtest.h>

#include <string>

#include "child_process.hpp"
#include "kesmor/loader/build_image.hpp"
#include "kesmor/loader/build_loading.hpp"

namespace kesmor::loader {
namespace {

TEST(Sha256Hex, KnownAnswers) {
    // Message digests from the FIPS 180-4 examples ("abc") and of the empty message.
    const std::string abc = "abc";
    EXPECT_EQ(sha256_hex(reinterpret_cast<const unsigned char*>(abc.data()), abc.size()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256_hex(nullptr, 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(EmbeddedBuilds, TableHoldsTheFilesUnchangedInDescendingLevelOrder) {
    // The test table was generated from these four files, for levels 4, 3, 2, 1.
    const char* files[] = {KESMOR_TEST_BUILD_NOT_ELF, KESMOR_TEST_BUILD_NO_ENTRY, KESMOR_TEST_BUILD_INIT_FALSE,
                           KESMOR_TEST_BUILD_GOOD};
    for (int i = 0; i < 4; ++i) {
        const BuildImage& row = BUILD_IMAGES[i];
        SCOPED_TRACE(files[i]);
        EXPECT_EQ(row.level, 4 - i);
        const std::string on_disk = test::read_file(files[i]);
        ASSERT_EQ(row.size, on_disk.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(row.image), row.size), on_disk);
        // The digest was computed by the build (CMake); here it is checked with libcrypto.
        EXPECT_EQ(row.digest, sha256_hex(row.image, row.size));
        EXPECT_EQ(row.digest.size(), 64u);
        EXPECT_EQ(row.digest.find_first_not_of("0123456789abcdef"), std::string_view::npos);
    }
}

}  // namespace
}  // namespace kesmor::loader
