/*
 * Tests of the sealed local-file format. Each fixture test writes through WriteSecureFile into a
 * fresh temporary home backed by a process-memory credential store. It then reads the file back
 * with ReadSecureFile or inspects the raw envelope JSON. Rewrite edits one envelope field in
 * place, which drives each refusal message in turn. Two hand-made stores stand in for a store that
 * refuses every request and for one that is slow to answer a miss. The slow store lets two
 * concurrent first writes race on key creation, and both files must still open under the one key
 * the store keeps.
 */
#include "config/envelope.h"

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_decode.h"
#include "base/oserror.h"
#include "base/strings.h"
#include "config/base64.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::config {
namespace {

using talvor::testing::ReadAll;
using talvor::testing::WriteAll;

// A store whose every answer is a given failure, as a Keychain that refuses access.
class FailingStore final : public CredentialStore {
 public:
  // Every method returns the same err, so the load path and the create path of a key both fail
  // with it, and tests can check that the wrapped error still matches it with base::Is.
  base::Error Delete(std::string_view) override { return err; }
  base::Result<std::string> Get(std::string_view) override { return err; }
  base::Error Set(std::string_view, std::string_view) override { return err; }
  base::Error err =
      base::NewError("read uqeudv-ytcx-ozh-e5 credential from Keychain: exit status 51");
};

class EnvelopeTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& content, std::string_view kind = kConfigFileKind) {
    // Writes with atomic=true, expects success, and returns the raw file bytes so a test can parse
    // or compare the envelope itself.
    EXPECT_FALSE(WriteSecureFile(path_, &store_, kConfigKeyAccount, kind, content, true));
    return ReadAll(path_);
  }
  base::Result<SecureFileContent> Read() {
    return ReadSecureFile(path_, &store_, kConfigKeyAccount, kConfigFileKind);
  }
  // The envelope with one field replaced.
  void Rewrite(const std::string& key, const base::json::Value& value) {
    // Parses the envelope as generic JSON, replaces one field and marshals it again with two-space
    // indentation, so the file stays an envelope except for that one field.
    auto doc = base::json::Parse(ReadAll(path_));
    ASSERT_TRUE(doc.ok());
    (*doc)[key] = value;
    WriteAll(path_, base::json::MarshalIndentLine(*doc, "", "  ").value());
  }

  // The file does not exist when a test starts, which is what allows the first Write to make a
  // key.
  std::string path_ = talvor::testing::TempHome() + "/config.yaml";
  ProcessMemoryCredentialStore store_;
};

TEST_F(EnvelopeTest, FirstWriteMakesAKeyAndAnEightLineEnvelope) {
  std::string doc = Write("general:\n    language: en\n");
  auto key = store_.Get(kConfigKeyAccount);
  ASSERT_TRUE(key.ok());
  // The stored form is 64 hexadecimal digits, that is 32 key bytes.
  EXPECT_EQ(key->size(), 64u);
  EXPECT_EQ(base::ToLower(*key), *key);

  // Eight newlines: the opening brace, the six fields format, version, kind, algorithm, nonce and
  // ciphertext, and the closing brace.
  EXPECT_EQ(std::count(doc.begin(), doc.end(), '\n'), 8);
  EXPECT_TRUE(base::HasSuffix(doc, "}\n"));
  EXPECT_TRUE(base::HasPrefix(doc,
                              "{\n"
                              "  \"format\": \"talvor.encrypted-local-file\",\n"
                              "  \"version\": 1,\n"
                              "  \"kind\": \"config.yaml\",\n"
                              "  \"algorithm\": \"AES-256-GCM\",\n"
                              "  \"nonce\": \""))
      << doc;
  // The plaintext word must not appear anywhere in the sealed file.
  EXPECT_EQ(doc.find("language"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto read = Read();
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read->content, "general:\n    language: en\n");
  EXPECT_FALSE(read->plain);
}

TEST_F(EnvelopeTest, EveryWriteDrawsAFreshNonce) {
  auto first = ParseEncryptedLocalFileEnvelope(Write("same"));
  auto second = ParseEncryptedLocalFileEnvelope(Write("same"));
  ASSERT_TRUE(first && second);
  // 12 nonce bytes in standard Base64 take 12 / 3 * 4 = 16 characters with no padding.
  EXPECT_EQ(first->nonce.size(), 16u);
  EXPECT_NE(first->nonce, second->nonce);
  EXPECT_NE(first->ciphertext, second->ciphertext);
  EXPECT_EQ(Read()->content, "same");
}

TEST_F(EnvelopeTest, NonEnvelopesReadAsPlainContent) {
  // Each case fails some envelope condition: no object, an empty file, no format, version 2,
  // version as a string rather than a number, or an array. Each must come back unchanged and
  // flagged plain.
  const std::string cases[] = {
      "general:\n    model: base\n",
      "",
      "{\"kind\": \"config.yaml\"}",
      "{\"format\": \"talvor.encrypted-local-file\", \"version\": 2}",
      "{\"format\": \"talvor.encrypted-local-file\", \"version\": \"1\"}",
      "[1, 2]",
  };
  for (const std::string& text : cases) {
    WriteAll(path_, text);
    auto read = Read();
    ASSERT_TRUE(read.ok()) << text;
    EXPECT_TRUE(read->plain) << text;
    EXPECT_EQ(read->content, text);
  }
  // Unknown extra keys do not stop a document from being an envelope.
  EXPECT_TRUE(ParseEncryptedLocalFileEnvelope(
      "{\"format\": \"talvor.encrypted-local-file\", \"version\": 1, \"extra\": true}"));
}

TEST_F(EnvelopeTest, RefusedEnvelopesNameTheirKind) {
  Write("content", kCommunityAssetsFileKind);
  // The envelope was sealed as community-assets.json, so reading it as config.yaml is refused on
  // the kind before any decryption.
  EXPECT_EQ(Read().error().message(), "config.yaml envelope invalid");  // a swapped file kind

  Write("content");
  Rewrite("algorithm", "AES-128-GCM");
  EXPECT_EQ(Read().error().message(), "config.yaml envelope invalid");

  Write("content");
  Rewrite("nonce", "not base64!");
  EXPECT_EQ(Read().error().message(), "config.yaml nonce invalid");
  // This nonce is valid Base64 but decodes to 8 bytes rather than 12, so the length check refuses
  // it.
  Rewrite("nonce", Base64Encode("8 bytes."));
  EXPECT_EQ(Read().error().message(), "config.yaml nonce invalid");

  Write("content");
  // "@@@@" is not Base64 at all, so the ciphertext is refused before GCM runs.
  Rewrite("ciphertext", "@@@@");
  EXPECT_EQ(Read().error().message(), "config.yaml ciphertext invalid");

  std::string doc = Write("content");
  auto env = ParseEncryptedLocalFileEnvelope(doc);
  std::string tampered = env->ciphertext;
  // Swapping one Base64 character keeps the text decodable, so the failure comes from the tag
  // check and not from decoding.
  tampered[0] = tampered[0] == 'A' ? 'B' : 'A';  // still Base64
  Rewrite("ciphertext", tampered);
  EXPECT_EQ(Read().error().message(), "config.yaml authentication failed");
  // "AAAA" decodes to 3 bytes, fewer than the 16-byte tag, and is reported as an authentication
  // failure rather than as invalid ciphertext.
  Rewrite("ciphertext", "AAAA");  // shorter than the tag
  EXPECT_EQ(Read().error().message(), "config.yaml authentication failed");
}

TEST_F(EnvelopeTest, AMissingKeyNeitherReadsNorIsReplaced) {
  std::string doc = Write("content");
  ASSERT_FALSE(store_.Delete(kConfigKeyAccount));

  base::Error read = Read().error();
  EXPECT_EQ(read.message(), "local file encryption unavailable: credential not found");
  EXPECT_TRUE(base::Is(read, kErrCredentialNotFound));

  // The target is still an envelope, so no key may be made here. The write fails, the file keeps
  // its old bytes, and the store stays empty.
  base::Error write =
      WriteSecureFile(path_, &store_, kConfigKeyAccount, kConfigFileKind, "new", true);
  EXPECT_EQ(write.message(), "local file encryption unavailable: credential not found");
  EXPECT_EQ(ReadAll(path_), doc);
  EXPECT_TRUE(base::Is(store_.Get(kConfigKeyAccount).error(), kErrCredentialNotFound));

  // Over a plain file a key may be made.
  WriteAll(path_, "general: {}\n");
  // A plain file allows key creation; atomic=false writes in place.
  ASSERT_FALSE(WriteSecureFile(path_, &store_, kConfigKeyAccount, kConfigFileKind, "new", false));
  EXPECT_TRUE(store_.Get(kConfigKeyAccount).ok());
  EXPECT_EQ(Read()->content, "new");
}

TEST_F(EnvelopeTest, AnUnreachableStoreIsReported) {
  Write("content");
  FailingStore failing;
  base::Error read = ReadSecureFile(path_, &failing, kConfigKeyAccount, kConfigFileKind).error();
  // The store's own error is wrapped under the "local file encryption unavailable" prefix, and
  // base::Is still matches the original.
  EXPECT_EQ(read.message(),
            "local file encryption unavailable: read uqeudv-ytcx-ozh-e5 credential from "
            "Keychain: exit status 51");
  EXPECT_TRUE(base::Is(read, failing.err));
  // The ".new" path is missing, so creation would be allowed, yet the store's Get fails first and
  // that error is returned.
  base::Error write =
      WriteSecureFile(path_ + ".new", &failing, kConfigKeyAccount, kConfigFileKind, "x", true);
  EXPECT_TRUE(base::Is(write, failing.err));
}

TEST_F(EnvelopeTest, MissingFileIsTheFileSystemsError) {
  base::Error err = Read().error();
  EXPECT_TRUE(base::IsNotExist(err));
  EXPECT_EQ(err.message(), "open " + path_ + ": no such file or directory");
}

TEST(LocalFileKey, Normalisation) {
  const std::string lower(64, 'a');
  // Surrounding white space is trimmed, and 64 digits yield 32 bytes.
  EXPECT_EQ(NormalizeLocalFileKey("  " + lower + "\n")->size(), 32u);
  // Upper-case digits are accepted: each "FF" pair becomes the byte 0xff.
  EXPECT_EQ(*NormalizeLocalFileKey(std::string(64, 'F')), std::string(32, '\xff'));
  EXPECT_TRUE(
      base::Is(NormalizeLocalFileKey(std::string(63, 'a')).error(), kErrLocalFileKeyInvalid));
  EXPECT_EQ(NormalizeLocalFileKey(std::string(62, 'a') + "zz").error().message(),
            "local file encryption key invalid");

  ProcessMemoryCredentialStore store;
  ASSERT_FALSE(store.Set(kConfigKeyAccount, "short"));
  // Even with create=true, an existing but malformed key fails with kErrLocalFileKeyInvalid
  // instead of being overwritten.
  EXPECT_TRUE(base::Is(LoadOrCreateLocalFileKey(&store, kConfigKeyAccount, true).error(),
                       kErrLocalFileKeyInvalid));
  EXPECT_EQ(*store.Get(kConfigKeyAccount), "short");  // a bad stored key is not replaced
}

}  // namespace
}  // namespace talvor::config

namespace talvor::config {
namespace {

// A shared store that lingers after telling a caller that the key is not there yet, as a slow
// Keychain would, so that a second writer can ask in between.
class SlowToCreateStore final : public CredentialStore {
 public:
  base::Result<std::string> Get(std::string_view account) override {
    base::Result<std::string> got = mem_.Get(account);
    // The sleep happens only on a miss. It widens the gap between one writer's miss and its Set,
    // so the other writer misses too and both try to create a key.
    if (!got.ok()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return got;
  }
  base::Error Set(std::string_view account, std::string_view value) override {
    return mem_.Set(account, value);
  }
  base::Error Delete(std::string_view account) override { return mem_.Delete(account); }

 private:
  ProcessMemoryCredentialStore mem_;
};

// Two first writes under one key account at once (config.yaml and its last-good copy) end up
// under the one key the store keeps, so both still read.
TEST(FileKeyCreation, TwoFirstWritesAtOnceShareOneKey) {
  const std::string dir = talvor::testing::TempHome();
  const std::string paths[] = {dir + "/config.yaml", dir + "/config.last-good.yaml"};
  SlowToCreateStore store;
  std::vector<std::thread> writers;
  base::Error errs[2];
  for (int i = 0; i < 2; ++i) {
    // i is captured by value so each thread fills its own errs slot; the other captures are shared
    // by reference.
    writers.emplace_back([&, i] {
      errs[i] = WriteSecureFile(paths[i], &store, kConfigKeyAccount, kConfigFileKind,
                                "language: en\n", /*atomic=*/true);
    });
  }
  for (std::thread& t : writers) t.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_FALSE(errs[i]) << errs[i].message();
    // Both files are read with the key the store holds at the end. A file sealed under a key that
    // the other writer then overwrote would fail authentication here.
    auto read = ReadSecureFile(paths[i], &store, kConfigKeyAccount, kConfigFileKind);
    ASSERT_TRUE(read.ok()) << paths[i] << ": " << read.error().message();
    EXPECT_EQ(read->content, "language: en\n");
  }
}

}  // namespace
}  // namespace talvor::config
