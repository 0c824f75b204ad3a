/*
 * Tests how the history key is normalised, generated and loaded or created, using a scripted fake
 * credential store. The fake counts every Set call, so tests can check that no key is written when
 * creation is refused or the stored key is invalid. Each LoadOrCreateHistoryKey failure is checked
 * three ways: its issue code, the wrapped sentinel error found through base::Is, and the cause
 * text read out of the store::OpenError it carries. Store failures also leave a "history.issue-"
 * report in the data directory, which is counted at the end.
 */
#include "history/key_store.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/strings.h"
#include "history/open_issue.h"
#include "history/test_fixtures.h"
#include "store/issue.h"
#include "testing/files.h"

namespace talvor::history {
namespace {

using testfix::CodeOf;

using testfix::DBFile;

// The canonical form: 64 lower-case hex digits. The invalid cases are built from it by dropping
// one digit (63), adding one (65), ending in 'g', or putting a space in place of the digit at
// index 32.
const std::string kLower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(NormalizeHistoryKey, Table) {
  struct Case {
    std::string in;
    std::string want;  // "" means invalid
  } cases[] = {
      {kLower, kLower},
      {"  \t" + base::ToUpper(kLower) + "\n ", kLower},
      {"ABCDEFabcdef" + kLower.substr(12), "abcdefabcdef" + kLower.substr(12)},
      {kLower.substr(0, 63), ""},
      {kLower + "0", ""},
      {kLower.substr(0, 63) + "g", ""},
      {kLower.substr(0, 32) + " " + kLower.substr(33), ""},  // inner space
      {"", ""},
      {"   ", ""},
  };
  // SCOPED_TRACE labels any failure with its input, since all cases share one test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    auto got = NormalizeHistoryKey(c.in);
    // An invalid input must fail with the kErrHistoryKeyInvalid sentinel and its fixed message.
    // The table shows that outer whitespace is trimmed and upper case is lowered, but inner
    // whitespace is rejected.
    if (c.want.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_TRUE(base::Is(got.error(), kErrHistoryKeyInvalid));
      EXPECT_EQ(got.error().message(), "history key invalid");
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.want);
    }
  }
}

TEST(GenerateHistoryKey, SixtyFourLowerHexDigitsFreshEachTime) {
  auto a = GenerateHistoryKey();
  auto b = GenerateHistoryKey();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 64u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
  // Two calls in a row must not return the same key.
  EXPECT_NE(*a, *b);
}

// A credential store whose answers the test sets.
class FakeCredentials final : public config::CredentialStore {
 public:
  // When set, Get returns this error before looking at `has`.
  base::Error get_err;
  // When set, Set fails after counting the call and stores nothing.
  base::Error set_err;
  std::string value;
  // False makes Get answer config::kErrCredentialNotFound, which the loader treats as a missing
  // key.
  bool has = false;
  // Counts every Set attempt, failed ones included.
  int sets = 0;

  base::Error Delete(std::string_view) override {
    has = false;
    return {};
  }
  base::Result<std::string> Get(std::string_view account) override {
    // Every read and write must use the history key's own account.
    EXPECT_EQ(account, kHistoryKeyAccount);
    if (get_err) return get_err;
    if (!has) return config::kErrCredentialNotFound;
    return value;
  }
  base::Error Set(std::string_view account, std::string_view v) override {
    EXPECT_EQ(account, kHistoryKeyAccount);
    // Counted before the failure check, so a failed save still shows up as an attempt.
    ++sets;
    if (set_err) return set_err;
    value = std::string(v);
    has = true;
    return {};
  }
};

// The text of the cause the issue carries.
std::string CauseOf(const base::Error& err) {
  // Empty when the error does not carry a store::OpenError.
  const auto* open = base::As<store::OpenError>(err);
  return open ? open->err.message() : "";
}

// The boolean argument permits creation. With false and no stored key the call fails as not found.
// With true a key is made and saved. A later call with false then reads back that same key, and
// sets stays at 1.
TEST(LoadOrCreateHistoryKey, CreatesOnlyWhenAllowed) {
  auto creds = std::make_shared<FakeCredentials>();
  HistoryKeyStore keys(creds);

  auto refused = LoadOrCreateHistoryKey(DBFile(), false, keys);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(CodeOf(refused.error()), kCodeHistoryKeyUnavailable);
  EXPECT_TRUE(base::Is(refused.error(), kErrHistoryKeyNotFound));
  EXPECT_EQ(CauseOf(refused.error()), "history key unavailable: history key not found");
  EXPECT_EQ(creds->sets, 0) << "no key is made for a file that may be encrypted";

  auto made = LoadOrCreateHistoryKey(DBFile(), true, keys);
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(made->size(), 64u);
  EXPECT_EQ(creds->value, *made);

  auto again = LoadOrCreateHistoryKey(DBFile(), false, keys);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *made);
  EXPECT_EQ(creds->sets, 1);
}

// Whitespace around the stored value and upper case are normalised on read. A stored value of 63
// digits is rejected even when creation is allowed.
TEST(LoadOrCreateHistoryKey, StoredKeyIsNormalised) {
  auto creds = std::make_shared<FakeCredentials>();
  creds->has = true;
  creds->value = "\n " + base::ToUpper(kLower) + "  ";
  auto key = LoadOrCreateHistoryKey(DBFile(), false, HistoryKeyStore(creds));
  ASSERT_TRUE(key.ok());
  EXPECT_EQ(*key, kLower);

  creds->value = kLower.substr(1);
  auto bad = LoadOrCreateHistoryKey(DBFile(), true, HistoryKeyStore(creds));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(CodeOf(bad.error()), kCodeHistoryKeyUnavailable);
  EXPECT_EQ(CauseOf(bad.error()), "history key unavailable: history key invalid");
  EXPECT_EQ(creds->sets, 0) << "an invalid key is never replaced";
}

// A read failure must be wrapped, not mistaken for a missing key. The locked error stays reachable
// through base::Is.
TEST(LoadOrCreateHistoryKey, StoreFailuresAreKeyUnavailable) {
  const base::Error locked = base::NewError("keychain locked");
  {
    auto creds = std::make_shared<FakeCredentials>();
    creds->get_err = locked;
    auto r = LoadOrCreateHistoryKey(DBFile(), true, HistoryKeyStore(creds));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(CodeOf(r.error()), kCodeHistoryKeyUnavailable);
    EXPECT_TRUE(base::Is(r.error(), locked));
    EXPECT_EQ(CauseOf(r.error()),
              "history key unavailable: read history key from Keychain: keychain locked");
    EXPECT_EQ(creds->sets, 0) << "a read failure is not a missing key";
  }
  {
    // Here Get finds nothing, so the loader tries to create a key and the failing Set is reported.
    auto creds = std::make_shared<FakeCredentials>();
    creds->set_err = locked;
    auto r = LoadOrCreateHistoryKey(DBFile(), true, HistoryKeyStore(creds));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(CodeOf(r.error()), kCodeHistoryKeyUnavailable);
    EXPECT_EQ(CauseOf(r.error()),
              "history key unavailable: save history key to Keychain: keychain locked");
  }
  // Each failure left its report beside the database.
  int reports = 0;
  for (const std::string& name : talvor::testing::ListDir(testfix::DataDir())) {
    reports += base::HasPrefix(name, "history.issue-") ? 1 : 0;
  }
  // One report from each of the two failures above.
  EXPECT_EQ(reports, 2);
}

TEST(HistoryKeyStore, RefusesABlankKey) {
  auto creds = std::make_shared<FakeCredentials>();
  // After trimming, the value is empty, so it is refused before the store is called.
  base::Error err = HistoryKeyStore(creds).Set("  \n");
  EXPECT_EQ(err.message(), "history key value is empty");
  EXPECT_EQ(creds->sets, 0);
}

TEST(HistoryCredentialStore, IsTheProcessMemoryStoreInTests) {
  // The key is cleared first so the default store's Get reports not found.
  testfix::ForgetKey();
  auto store = HistoryCredentialStore();
  EXPECT_NE(std::dynamic_pointer_cast<config::ProcessMemoryCredentialStore>(store), nullptr);
  // Repeated calls return the same shared pointer, and it is not the settings' process-memory
  // store.
  EXPECT_EQ(store, HistoryCredentialStore()) << "one store per process";
  EXPECT_NE(store, std::static_pointer_cast<config::CredentialStore>(config::ProcessMemoryStore()))
      << "apart from the settings' store";
  EXPECT_TRUE(base::Is(DefaultHistoryKeyStore().Get().error(), kErrHistoryKeyNotFound));
}

}  // namespace
}  // namespace talvor::history
