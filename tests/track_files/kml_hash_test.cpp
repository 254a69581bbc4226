#include "track_files/kml_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/settings.h"

namespace kx {
namespace {

TEST(KmlHash, StandardSha1OnAsciiText) {
  const struct {
    std::string text;
    const char* digest;
  } cases[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      // 56 bytes: the length no longer fits the block, padding takes a second one.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {"The quick brown fox jumps over the lazy dog", "2FD4E1C67A2D28FCED849EE1BB76E7391B93EB12"},
      {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  for (const auto& c : cases) EXPECT_EQ(KmlHashHex(c.text), c.digest) << c.text.substr(0, 60);
}

TEST(KmlHash, HighBytesEnterTheirWordSigned) {
  // A byte of 0x80 or more adds byte - 256 to its word, which borrows one
  // from the byte before it: "a\xE9" digests like "\x60\xE9" in plain SHA-1.
  // The expected values are plain SHA-1 of the borrowed bytes.
  EXPECT_EQ(KmlHashHex("a\xE9" "bc"), "33C1FD3AAD0896818E508DCE32A412286DD9B333");      // "\x60\xE9bc"
  EXPECT_EQ(KmlHashHex("a\xE9\xE9" "c"), "9E1124C7D2BBC42FBBF4D9B18920BC937DCF0AEA");   // "\x60\xE8\xE9c"
  // At the top of a word the borrow falls out of the word: plain SHA-1.
  EXPECT_EQ(KmlHashHex("\xE9" "abc"), "567BB52B16A7062EAED4BA2D464EAFD307626ECF");
  // The 0x80 padding byte after the message stays unsigned even in the
  // same word as the message's last byte.
  EXPECT_EQ(KmlHashHex("ab\xE9"), "CD6DFC020F708DF4B2D7C9B13D8620BAA83D468A");  // "aa\xE9"
}

TEST(KmlHash, PiecesGiveTheSameDigestAsOneUpdate) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 37 + 11);
  for (std::size_t cut : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 299u}) {
    KmlDigest d;
    d.Update(std::string_view(text).substr(0, cut));
    d.Update(std::string_view(text).substr(cut));
    EXPECT_EQ(d.HexDigest(), KmlHashHex(text)) << cut;
  }
}

TEST(KmlHashSalt, BuiltInUnlessTheSettingsFileOverridesIt) {
  Settings settings = Settings::Defaults();
  const std::string builtIn = KmlHashSalt(settings);
  EXPECT_EQ(builtIn.size(), 17u);
  EXPECT_EQ(builtIn, DefaultKmlHashSalt());
  settings.groups["keys"]["KmlHashSalt"] = "";
  EXPECT_EQ(KmlHashSalt(settings), builtIn);
  settings.groups["keys"]["KmlHashSalt"] = "shared-with-service";
  EXPECT_EQ(KmlHashSalt(settings), "shared-with-service");
}

}  // namespace
}  // namespace kx
