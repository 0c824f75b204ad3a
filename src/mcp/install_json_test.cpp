/*
 * Tests installJSONConfig, which merges a server entry under mcpServers.talvor into a JSON config
 * file. The table test checks the written text for missing, blank, null and wrongly typed inputs,
 * and checks that other members survive. Those members are re-emitted with sorted keys, a
 * two-space indent and a final newline. The other tests check that unparsable files, a directory
 * in the file's place and a non-UTF-8 command each leave the disk as it was and return the
 * expected message.
 */
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/filepath.h"
#include "base/strings.h"
#include "mcp/install.h"
#include "testing/files.h"
#include "testing/temp_home.h"

namespace talvor::mcp {
namespace {

namespace fp = base::filepath;

// The entry every test installs; its command and single argument are what kOnlyEntry and the
// table's expectations show under mcpServers.talvor.
base::json::Value Entry() {
  return base::json::Value{{"command", "/opt/talvor"}, {"args", base::json::Value::array({"mcp"})}};
}

// The exact file text when the entry is the only content: keys sorted (args before command),
// two-space indent and a trailing newline.
const std::string kOnlyEntry = R"({
  "mcpServers": {
    "talvor": {
      "args": [
        "mcp"
      ],
      "command": "/opt/talvor"
    }
  }
}
)";

class JSONFile : public ::testing::Test {
 protected:
  // The config path under the test's temporary home directory; the refusal test lists that
  // directory, so the install must not leave anything else beside this file.
  std::string path = fp::Join(testing::TempHome(), "mcp.json");
};

TEST_F(JSONFile, Cases) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    std::string want;
  };
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, kOnlyEntry},
      {"white space only", " \n\t\r\n", kOnlyEntry},
      {"null document", "null", kOnlyEntry},
      {"mcpServers of another type", R"({"mcpServers": [1, 2]})", kOnlyEntry},
      {"existing talvor overwritten, other servers and members kept",
       R"({"zeta": {"b": 2, "a": [{"y": 1, "x": 0}]},
           "mcpServers": {"talvor": {"command": "old", "env": {"K": "v"}},
                          "other": {"command": "o", "args": []}},
           "alpha": "<&>"})",
       R"({
  "alpha": "\u003c\u0026\u003e",
  "mcpServers": {
    "other": {
      "args": [],
      "command": "o"
    },
    "talvor": {
      "args": [
        "mcp"
      ],
      "command": "/opt/talvor"
    }
  },
  "zeta": {
    "a": [
      {
        "x": 0,
        "y": 1
      }
    ],
    "b": 2
  }
}
)"},
      {"numbers keep their values",
       R"({"big": 9007199254740993, "max": 18446744073709551615, "min": -9223372036854775808,
           "f": 1.5, "e": 1e300, "mcpServers": {}})",
       R"({
  "big": 9007199254740993,
  "e": 1e+300,
  "f": 1.5,
  "max": 18446744073709551615,
  "mcpServers": {
    "talvor": {
      "args": [
        "mcp"
      ],
      "command": "/opt/talvor"
    }
  },
  "min": -9223372036854775808
}
)"},
  };
  for (const Case& c : cases) {
    ::unlink(path.c_str());
    if (c.content) testing::WriteAll(path, *c.content);
    base::Error err = installJSONConfig(path, Entry());
    ASSERT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(testing::ReadAll(path), c.want) << c.name;
  }
}

TEST_F(JSONFile, RefusedFilesStayByteIdentical) {
  struct Case {
    const char* name;
    std::string content;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"truncated", "{\"mcpServers\": {", "parse JSON config " + path + ": unexpected end of JSON input"},
      {"two values", "{} {}",
       "parse JSON config " + path + ": invalid character '{' after top-level value"},
      {"not an object", "[1]",
       "parse JSON config " + path +
           ": json: cannot unmarshal array into Go value of type map[string]interface {}"},
  };
  for (const Case& c : cases) {
    testing::WriteAll(path, c.content);
    base::Error err = installJSONConfig(path, Entry());
    // Messages are compared whole, so both the path prefix and the parser's wording are part of
    // what is checked.
    EXPECT_EQ(err.message(), c.error) << c.name;
    EXPECT_EQ(testing::ReadAll(path), c.content) << c.name;
    // No temporary or backup file may be left beside the refused file.
    EXPECT_EQ(testing::ListDir(testing::TempHome()), std::vector<std::string>{"mcp.json"});
  }
}

TEST_F(JSONFile, UnreadableFileIsNotOverwritten) {
  // A directory in the file's place reads with an error that is not "missing".
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  // A file inside the directory lets the test see that the directory was neither removed nor
  // replaced.
  testing::WriteAll(fp::Join(path, "keep"), "x");
  base::Error err = installJSONConfig(path, Entry());
  ASSERT_TRUE(err);
  EXPECT_TRUE(base::Contains(err.message(), "is a directory")) << err.message();
  EXPECT_EQ(testing::ListDir(path), std::vector<std::string>{"keep"});
}

TEST_F(JSONFile, CommandThatIsNotUTF8IsRefused) {
  testing::WriteAll(path, "{}");
  base::json::Value entry = Entry();
  // The command is checked before the file is written: the message quotes it with the offending
  // byte escaped, and the file stays {}.
  entry["command"] = "/opt/t\xe9lvor";
  base::Error err = installJSONConfig(path, entry);
  EXPECT_EQ(err.message(), "executable path \"/opt/t\\xe9lvor\" is not valid UTF-8");
  EXPECT_EQ(testing::ReadAll(path), "{}");
}

}  // namespace
}  // namespace talvor::mcp
