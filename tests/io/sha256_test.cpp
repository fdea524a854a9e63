// SHA-256 of texts and files against the published test vectors, and its
// two implementations of the compression against each other.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "io/sha256.hpp"
#include "io/sha256_blocks.hpp"

namespace chiextract::beamline {

namespace {

struct Vector {
  std::string text;
  const char* digest;
};

// FIPS 180-4's examples and the usual extra ones.
const Vector kVectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

}  // namespace

TEST(Sha256, PublishedVectors) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(v.text.size());
    EXPECT_EQ(sha256_hex(v.text), v.digest);
  }
}

TEST(Sha256, BothCompressionsGiveTheSameState) {
  if (!sha_extensions_supported()) GTEST_SKIP() << "this processor has no SHA extensions";
  std::mt19937 gen(21);
  std::vector<unsigned char> data(64 * 40);
  for (unsigned char& c : data) c = static_cast<unsigned char>(gen());
  for (std::size_t blocks = 0; blocks <= 40; ++blocks) {
    std::array<std::uint32_t, 8> portable = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<std::uint32_t, 8> extensions = portable;
    compress_blocks(portable, data.data(), blocks, false);
    compress_blocks(extensions, data.data(), blocks, true);
    EXPECT_EQ(portable, extensions) << blocks << " blocks";
  }
}

TEST(Sha256, FileDigestIsTheDigestOfItsBytes) {
  // Lengths about the megabyte the file is read by, and a missing file.
  const auto dir = std::filesystem::path(testing::TempDir()) / "sha256_test";
  std::filesystem::create_directories(dir);
  std::mt19937 gen(3);
  for (const std::size_t size : {std::size_t{0}, std::size_t{63}, std::size_t{1} << 20,
                                 (std::size_t{1} << 20) + 55, (std::size_t{2} << 20) - 1}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    const auto file = dir / ("bytes" + std::to_string(size));
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(sha256_file_hex(file), sha256_hex(bytes)) << size << " bytes";
  }
  EXPECT_FALSE(sha256_file_hex(dir / "missing").has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace chiextract::beamline
