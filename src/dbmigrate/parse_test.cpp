/*
 * Checks the parser on one well-formed file, statement by statement, and on a table of malformed
 * files whose error text must contain a given fragment. It also checks which file names give a
 * version.
 */
#include "dbmigrate/parse.h"

#include <gtest/gtest.h>

namespace talvor::dbmigrate {
namespace {

TEST(ParseSQL, SplitsStatementsAndKeepsBlocksWhole) {
  // The input covers a comment before Up, an indented multi-line statement, trailing space plus
  // CRLF, a comment that contains ";", a trigger block with inner semicolons, and blank or comment
  // lines after the last statement.
  auto parsed = ParseSQL(
      "-- leading comment\n"
      "-- +dbmigrate Up\n"
      "CREATE TABLE a (\n  x TEXT NOT NULL DEFAULT ''\n);\n"
      "CREATE INDEX i ON a(x); \r\n"
      "-- a comment; with a semicolon\n"
      "-- +dbmigrate StatementBegin\n"
      "CREATE TRIGGER t AFTER INSERT ON a BEGIN\n  SELECT 1;\n  SELECT 2;\nEND;\n"
      "-- +dbmigrate StatementEnd\n"
      "\n"
      "-- +dbmigrate Down\n"
      "SELECT 1;\n"
      "-- trailing comment\n");
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  ASSERT_EQ(parsed->up.size(), 3u);
  EXPECT_EQ(parsed->up[0], "CREATE TABLE a (\n  x TEXT NOT NULL DEFAULT ''\n);");
  EXPECT_EQ(parsed->up[1], "CREATE INDEX i ON a(x);");
  // The inner newlines and semicolons survive, because the block is flushed only at StatementEnd.
  EXPECT_EQ(parsed->up[2], "CREATE TRIGGER t AFTER INSERT ON a BEGIN\n  SELECT 1;\n  SELECT 2;\nEND;");
  ASSERT_EQ(parsed->down.size(), 1u);
  EXPECT_EQ(parsed->down[0], "SELECT 1;");
}

TEST(ParseSQL, RefusesMalformedFiles) {
  struct Case {
    const char* text;
    const char* want;  // part of the error text
  };
  const Case cases[] = {
      {"-- only a comment\n", "no Up marker"},
      {"-- +dbmigrate Down\nSELECT 1;\n", "no Up marker"},
      {"CREATE TABLE a (x);\n-- +dbmigrate Up\n", "line 1: statement before the Up marker"},
      {"-- +dbmigrate Up\nCREATE TABLE a (x)\n", "unfinished statement at the end"},
      {"-- +dbmigrate Up\nCREATE TABLE a (x)\n-- +dbmigrate Down\n", "line 3: unfinished statement"},
      {"-- +dbmigrate Up\n-- +dbmigrate StatementBegin\nSELECT 1;\n", "line 2: StatementBegin without"},
      {"-- +dbmigrate Up\n-- +dbmigrate StatementEnd\n", "StatementEnd without StatementBegin"},
      {"-- +dbmigrate Up\n-- +dbmigrate Up\n", "line 2: second Up section"},
      {"-- +dbmigrate Up\n-- +dbmigrate Sideways\n", "unknown marker \"Sideways\""},
  };
  for (const Case& c : cases) {
    auto parsed = ParseSQL(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_NE(parsed.error().message().find(c.want), std::string::npos)
        << c.text << " gave " << parsed.error().message();
  }
}

TEST(VersionFromFileName, ReadsTheNumberBeforeTheFirstUnderscore) {
  EXPECT_EQ(VersionFromFileName("000003_add_collections.sql").value(), 3);
  EXPECT_EQ(VersionFromFileName("00006_add_tags.sql").value(), 6);
  EXPECT_EQ(VersionFromFileName("12_a_b.sql").value(), 12);
  // Rejected names: no "_" at all, an empty number, zero, a negative sign, trailing letters, a
  // wrong extension, and a number beyond the int64 range.
  for (const char* bad : {"initial.sql", "_x.sql", "0_zero.sql", "-1_x.sql", "1x_y.sql",
                          "1_y.txt", "1.sql", "99999999999999999999_x.sql"}) {
    EXPECT_FALSE(VersionFromFileName(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace talvor::dbmigrate
