/*
 * Table tests for the option parser. Each case builds a fresh FlagSet over a fresh Options, so
 * defaults are re-applied and nothing carries over between cases. The three tests cover accepted
 * forms, errors and help with exact messages, and the exact usage text.
 */
#include "platform/flags/flag_set.h"

#include <gtest/gtest.h>

namespace quarn::flags {
namespace {

struct Options {
  std::string listen, db;
  bool staging = false;
};

// Registers listen (default ":8080"), db (default empty) and the boolean acme-staging on *o, then
// returns FlagSet::parse's outcome unchanged.
FlagSet::Outcome parse(const std::vector<std::string>& args, Options* o, std::string* err) {
  FlagSet fs("prog");
  fs.addString("listen", &o->listen, ":8080", "HTTP 监听地址");
  fs.addString("db", &o->db, "", "path");
  fs.addBool("acme-staging", &o->staging, false, "staging");
  return fs.parse(args, err);
}

TEST(FlagSetTest, AcceptedForms) {
  struct Case {
    std::vector<std::string> args;
    std::string listen, db;
    bool staging;
  } cases[] = {
      {{}, ":8080", "", false},
      {{"-listen", ":9000"}, ":9000", "", false},
      {{"--listen", ":9000"}, ":9000", "", false},
      {{"-listen=:9000"}, ":9000", "", false},
      {{"--db=a=b.db"}, ":8080", "a=b.db", false},
      {{"-db", ""}, ":8080", "", false},
      {{"-acme-staging"}, ":8080", "", true},
      {{"--acme-staging=true"}, ":8080", "", true},
      {{"-acme-staging=false"}, ":8080", "", false},
      {{"-acme-staging=1", "-db", "x"}, ":8080", "x", true},
      // A boolean takes no separate value: "false" ends the options.
      {{"-acme-staging", "false", "-db", "x"}, ":8080", "", true},
      {{"--", "-db", "x"}, ":8080", "", false},
      {{"extra", "-db", "x"}, ":8080", "", false},
  };
  // All three fields are checked in every case, which also proves that skipped options keep their
  // defaults. For example, after "--" or "extra", the following "-db x" leaves db empty.
  for (const auto& c : cases) {
    Options o;
    std::string err;
    EXPECT_EQ(parse(c.args, &o, &err), FlagSet::Outcome::kOk) << err;
    EXPECT_EQ(o.listen, c.listen);
    EXPECT_EQ(o.db, c.db);
    EXPECT_EQ(o.staging, c.staging);
  }
}

TEST(FlagSetTest, ErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    std::string error;
  } cases[] = {
      {{"-nope"}, FlagSet::Outcome::kError, "flag provided but not defined: -nope"},
      {{"-listen"}, FlagSet::Outcome::kError, "flag needs an argument: -listen"},
      {{"-acme-staging=maybe"},
       FlagSet::Outcome::kError,
       "invalid boolean value \"maybe\" for -acme-staging: parse error"},
      {{"---listen"}, FlagSet::Outcome::kError, "bad flag syntax: ---listen"},
      {{"-=x"}, FlagSet::Outcome::kError, "bad flag syntax: -=x"},
      {{"-h"}, FlagSet::Outcome::kHelp, ""},
      {{"--help"}, FlagSet::Outcome::kHelp, ""},
  };
  // err is compared even for help, where it must stay empty; args[0] labels the failing row.
  for (const auto& c : cases) {
    Options o;
    std::string err;
    EXPECT_EQ(parse(c.args, &o, &err), c.outcome) << c.args[0];
    EXPECT_EQ(err, c.error);
  }
}

// acme-staging comes first by map order and its false default is omitted. The string flag is shown
// with its quoted default on an indented line.
TEST(FlagSetTest, UsageListsOptionsSortedWithDefaults) {
  Options o;
  FlagSet fs("prog");
  fs.addString("listen", &o.listen, ":8080", "HTTP 监听地址");
  fs.addBool("acme-staging", &o.staging, false, "staging");
  EXPECT_EQ(fs.usage(),
            "Usage of prog:\n"
            "  -acme-staging\n    \tstaging\n"
            "  -listen string\n    \tHTTP 监听地址 (default \":8080\")\n");
}

}  // namespace
}  // namespace quarn::flags
