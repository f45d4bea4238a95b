/*
 * Checks how the peers file is decoded, encoded, loaded and saved. The text conversions are tested
 * on strings alone, while the PeersFile fixture redirects XDG_CONFIG_HOME to a temporary folder
 * for the tests on disk. Unlike the settings, a missing peers file is an error and is not filled
 * with defaults.
 */
#include "config/peers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "config_env.h"

namespace orvane::config {
namespace {

namespace fs = std::filesystem;

struct DecodeCase {
  const char* name;
  std::string text;
  Peers want;
  bool fails = false;
};

class PeersDecode : public testing::TestWithParam<DecodeCase> {};

// Failing rows assert only that an error comes back, not its text, and return before the value is
// touched.
TEST_P(PeersDecode, Reads) {
  auto got = DecodePeers(GetParam().text);
  if (GetParam().fails) {
    EXPECT_TRUE(got.Failed());
    return;
  }
  ASSERT_TRUE(got.Ok()) << got.Error().Text();
  EXPECT_EQ(got->AskBeforeNewPhones, GetParam().want.AskBeforeNewPhones);
  EXPECT_EQ(got->Approved, GetParam().want.Approved);
}

// Empty strings, nulls and repeats in the list are dropped while the order of first appearance is
// kept, so "a", "", "a", null, "b" becomes a, b. A wrong type fails the whole decode.
INSTANTIATE_TEST_SUITE_P(
    Peers, PeersDecode,
    testing::Values(DecodeCase{"Empty", "{}", {}},
                    DecodeCase{"Both", R"({"askBeforeNewPhones": true, "approved": ["10.0.0.2", "fe80::1"]})",
                               {true, {"10.0.0.2", "fe80::1"}}},
                    DecodeCase{"RepeatsAndEmptiesDropped", R"({"approved": ["a", "", "a", null, "b"]})", {false, {"a", "b"}}},
                    DecodeCase{"LetterCase", R"({"ASKBEFORENEWPHONES": true})", {true, {}}},
                    DecodeCase{"NotAList", R"({"approved": "10.0.0.2"})", {}, true},
                    DecodeCase{"NotASwitch", R"({"askBeforeNewPhones": 1})", {}, true},
                    DecodeCase{"Torn", R"({"askBeforeNewPhones": tr)", {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Peers, EncodeReadsBack) {
  EXPECT_EQ(EncodePeers({}), "{\n  \"askBeforeNewPhones\": false,\n  \"approved\": []\n}");
  // The quote inside the name forces an escape, so the round trip covers both escaping and
  // unescaping.
  const Peers peers{true, {"10.0.0.2", "odd\"name"}};
  EXPECT_EQ(EncodePeers(peers),
            "{\n  \"askBeforeNewPhones\": true,\n  \"approved\": [\n    \"10.0.0.2\",\n    \"odd\\\"name\"\n  ]\n}");
  auto back = DecodePeers(EncodePeers(peers));
  ASSERT_TRUE(back.Ok());
  EXPECT_EQ(*back, peers);
}

class PeersFile : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/orvane-peers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    sys::SetEnv("XDG_CONFIG_HOME", root_.string());
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path file() const { return root_ / "orvane" / "peers.json"; }

  // Holds the values from before SetUp and restores them after TearDown.
  EnvGuard env_{"XDG_CONFIG_HOME", "HOME"};
  fs::path root_;
};

// The save succeeds over a truncated list, so it needs nothing from the old file. Peers and
// settings share a folder, hence the check that settings.json does not appear.
TEST_F(PeersFile, MissingOrDamagedFailsAndTheNextSaveReplacesIt) {
  EXPECT_TRUE(LoadPeers().Failed()) << "missing";
  EXPECT_FALSE(fs::exists(file())) << "loading writes nothing";
  WriteBytes(file(), "{\"approved\": [");
  EXPECT_TRUE(LoadPeers().Failed()) << "damaged";
  ASSERT_TRUE(SavePeers({true, {"10.0.0.2"}}).Ok());
  auto loaded = LoadPeers();
  ASSERT_TRUE(loaded.Ok()) << loaded.Error().Text();
  EXPECT_EQ(*loaded, (Peers{true, {"10.0.0.2"}}));
  EXPECT_TRUE(fs::exists(root_ / "orvane" / "settings.json") == false) << "settings.json is not touched";
  EXPECT_EQ(*PeersPath(), file().string());
}

}  // namespace
}  // namespace orvane::config
