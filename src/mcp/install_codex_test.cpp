/*
 * Checks the Codex TOML path from quoting to the file on disk: tomlQuote and codexTOMLBlock on
 * their own, replaceCodexBlock over a table of file contents, and installCodexTOML against a
 * config.toml in a temporary home. Produced text is also fed to checkCodexEntry, so those cases
 * prove the output reads back as the entry and not only that it matches expected bytes. kBlock is
 * the exact table codexTOMLBlock makes for "/opt/talvor" with kArgs, and it is the replacement in
 * every replaceCodexBlock case.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/filepath.h"
#include "base/strings.h"
#include "mcp/install.h"
#include "mcp/install_toml.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::mcp {
namespace {

namespace fp = base::filepath;

const std::vector<std::string> kArgs = {"mcp"};
const std::string kBlock =
    "[mcp_servers.talvor]\ncommand = \"/opt/talvor\"\nargs = [\"mcp\"]\n";

// The entry as a target holds it: a command and the single argument "mcp", matching kArgs so the
// file tests produce kBlock.
base::json::Value Entry(const std::string& command) {
  return base::json::Value{{"command", command}, {"args", base::json::Value::array({"mcp"})}};
}

TEST(TomlQuote, UsesTomlEscapes) {
  struct Case {
    std::string in, want;
  };
  // Each case pairs raw input with its exact quoted form; the last shows multi-byte UTF-8
  // characters pass through unescaped.
  const std::vector<Case> cases = {
      {"/usr/bin/talvor", "\"/usr/bin/talvor\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      // Escapes that Go's quoting has but TOML does not know.
      {std::string("\a\v\x1b", 3), "\"\\u0007\\u000B\\u001B\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"del\x7f", "\"del\\u007F\""},
      {"/Users/zoë/Programs/タルヴォル", "\"/Users/zoë/Programs/タルヴォル\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tomlQuote(c.in), c.want) << c.in;
    // Whatever is quoted must read back as the same text.
    std::vector<std::string> args = {c.in};
    // The quoted value is written as both the command and the sole argument of a full table, so
    // quoting inside an array is checked too.
    EXPECT_TRUE(checkCodexEntry("[mcp_servers.talvor]\ncommand = " + tomlQuote(c.in) +
                                    "\nargs = [" + tomlQuote(c.in) + "]\n",
                                c.in, args)
                    .ok())
        << c.in;
  }
}

// Covers one argument, several arguments (one containing a space stays a single string), and none,
// where the args line is absent.
TEST(CodexTOMLBlock, WritesTheTableLines) {
  auto with = codexTOMLBlock("/opt/talvor", kArgs);
  ASSERT_TRUE(with.ok());
  EXPECT_EQ(*with, kBlock);
  std::vector<std::string> two = {"mcp", "x y"};
  auto several = codexTOMLBlock("/opt/talvor", two);
  ASSERT_TRUE(several.ok());
  EXPECT_EQ(*several, "[mcp_servers.talvor]\ncommand = \"/opt/talvor\"\nargs = [\"mcp\", \"x y\"]\n");
  auto without = codexTOMLBlock("/opt/talvor", {});
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(*without, "[mcp_servers.talvor]\ncommand = \"/opt/talvor\"\n");
}

// The message quotes the path with its bad byte shown as an escape; an argument that ends part-way
// through a multi-byte sequence is refused as well.
TEST(CodexTOMLBlock, RefusesTextThatIsNotUTF8) {
  auto bad_path = codexTOMLBlock("/opt/t\xffr", kArgs);
  ASSERT_FALSE(bad_path.ok());
  EXPECT_EQ(bad_path.error().message(), "executable path \"/opt/t\\xffr\" is not valid UTF-8");
  std::vector<std::string> bad_args = {"m\xc3"};
  EXPECT_FALSE(codexTOMLBlock("/opt/talvor", bad_args).ok());
}

// Each content is rewritten with kBlock and must give the expected text exactly, covering appends,
// in-place replacement, header forms that must or must not match, and where the old table ends.
TEST(ReplaceCodexBlock, Cases) {
  struct Case {
    const char* name;
    std::string content, want;
  };
  const std::vector<Case> cases = {
      {"empty", "", kBlock},
      {"only line feeds", "\n\n", kBlock},
      {"appended after one blank line", "model = \"o3\"\n\n\n", "model = \"o3\"\n\n" + kBlock},
      {"no final line feed", "model = \"o3\"", "model = \"o3\"\n\n" + kBlock},
      {"old keys dropped, next table kept",
       "a = 1\n[mcp_servers.talvor]\ncommand = \"old\"\nenv = { K = \"v\" }\n[profiles.x]\nk = 1\n",
       "a = 1\n" + kBlock + "[profiles.x]\nk = 1\n"},
      {"block at the end", "a = 1\n\n[mcp_servers.talvor]\ncommand = \"old\"\n\n\n",
       "a = 1\n\n" + kBlock},
      {"commented header replaced in place",
       "a = 1\n[mcp_servers.talvor] # mine\ncommand = \"old\"\n[b]\nx = 2\n",
       "a = 1\n" + kBlock + "[b]\nx = 2\n"},
      {"commented next header keeps its table",
       "[mcp_servers.talvor]\ncommand = \"old\"\n[other]   # keep me\nx = 1\n",
       kBlock + "[other]   # keep me\nx = 1\n"},
      {"commented array-of-tables header keeps its table",
       "[mcp_servers.talvor]\ncommand = \"old\"\n[[hooks]]\t#c\nrun = \"x\"\n",
       kBlock + "[[hooks]]\t#c\nrun = \"x\"\n"},
      {"sub-table of the entry kept",
       "[mcp_servers.talvor]\ncommand = \"old\"\n[mcp_servers.talvor.env]\nK = \"v\"\n",
       kBlock + "[mcp_servers.talvor.env]\nK = \"v\"\n"},
      {"indented header", "  [mcp_servers.talvor]  \ncommand = \"old\"\n", kBlock},
      {"quoted key parts name the same table",
       "[ mcp_servers . \"talvor\" ]\ncommand = \"old\"\n[z]\n", kBlock + "[z]\n"},
      {"another server is not ours",
       "[mcp_servers.talvor2]\ncommand = \"x\"\n",
       "[mcp_servers.talvor2]\ncommand = \"x\"\n\n" + kBlock},
      {"a commented-out header is not ours", "# [mcp_servers.talvor]\n",
       "# [mcp_servers.talvor]\n\n" + kBlock},
      {"bracket inside a quoted key of the next header",
       "[mcp_servers.talvor]\ncommand = \"old\"\n[a.\"x]y\"] # c\nk = 1\n",
       kBlock + "[a.\"x]y\"] # c\nk = 1\n"},
      {"CRLF lines", "a = 1\r\n[mcp_servers.talvor]\r\ncommand = \"old\"\r\n[b]\r\n",
       "a = 1\r\n" + kBlock + "[b]\r\n"},
  };
  // Three checks per case: the exact text, that it reads back as the entry, and that a second run
  // leaves it unchanged.
  for (const Case& c : cases) {
    const std::string got = replaceCodexBlock(c.content, kBlock);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_TRUE(checkCodexEntry(got, "/opt/talvor", kArgs).ok()) << c.name;
    EXPECT_EQ(replaceCodexBlock(got, kBlock), got) << c.name << ": a second run changes nothing";
  }
}

// Each test works on config.toml inside the directory testing::TempHome() returns.
class CodexFile : public ::testing::Test {
 protected:
  std::string path = fp::Join(testing::TempHome(), "config.toml");
};

// With no file yet, the result is kBlock alone, with no blank line before it.
TEST_F(CodexFile, NewFileHoldsTheBlockAlone) {
  ASSERT_TRUE(installCodexTOML(path, Entry("/opt/talvor")).ok());
  EXPECT_EQ(testing::ReadAll(path), kBlock);
}

// The second install finds its own table and replaces it, so the file holds one copy, after one
// blank line following the other server.
TEST_F(CodexFile, ExistingFileIsEditedAndReadsBack) {
  testing::WriteAll(path, "# my settings\nmodel = \"o3\"\n\n[mcp_servers.other]\ncommand = \"x\"\n");
  ASSERT_TRUE(installCodexTOML(path, Entry("/opt/talvor")).ok());
  ASSERT_TRUE(installCodexTOML(path, Entry("/opt/talvor")).ok());
  EXPECT_EQ(testing::ReadAll(path),
            "# my settings\nmodel = \"o3\"\n\n[mcp_servers.other]\ncommand = \"x\"\n\n" + kBlock);
}

// A refused file must keep its bytes and the home must list only config.toml, so no temporary file
// is left; the prefix tells which stage refused, parsing the old content or reading back the
// edited one.
TEST_F(CodexFile, RefusedFilesStayByteIdentical) {
  struct Case {
    const char* name;
    std::string content;
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"does not parse", "model = \n[broken\n", "parse TOML config " + path + ": "},
      {"not UTF-8", "model = \"\xff\"\n", "parse TOML config " + path + ": "},
      // The entry as an inline table: appending a header would redefine it.
      {"entry the line edit cannot replace",
       "[mcp_servers]\ntalvor = { command = \"old\" }\n", "update TOML config " + path + ": "},
  };
  for (const Case& c : cases) {
    testing::WriteAll(path, c.content);
    base::Error err = installCodexTOML(path, Entry("/opt/talvor"));
    ASSERT_TRUE(err) << c.name;
    EXPECT_TRUE(base::HasPrefix(err.message(), c.error_prefix)) << c.name << ": " << err.message();
    EXPECT_EQ(testing::ReadAll(path), c.content) << c.name;
    EXPECT_EQ(testing::ListDir(testing::TempHome()), std::vector<std::string>{"config.toml"});
  }
}

// A directory at the config path makes the read fail with something other than not-found, and that
// error is returned instead of the file being treated as empty.
TEST_F(CodexFile, ReadFailureOtherThanMissingIsReturned) {
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  base::Error err = installCodexTOML(path, Entry("/opt/talvor"));
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::Contains(err.message(), "is a directory")) << err.message();
}

}  // namespace
}  // namespace talvor::mcp
