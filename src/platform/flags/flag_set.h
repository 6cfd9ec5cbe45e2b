#pragma once

#include <map>
#include <string>
#include <vector>

namespace quarn::flags {

// A command-line option parser with the usual single-binary rules: one or two
// dashes before the name; the value after "=" or as the next argument; a
// boolean switched on by its name alone or set with "=true"/"=false".
// Parsing stops at the first argument that is not an option, or after "--".
class FlagSet {
 public:
  explicit FlagSet(std::string program) : program_(std::move(program)) {}

  void addString(const std::string& name, std::string* target, const std::string& defaultValue,
                 const std::string& usage);
  void addBool(const std::string& name, bool* target, bool defaultValue, const std::string& usage);

  enum class Outcome { kOk, kHelp, kError };
  // On kError, *error holds the parser's message (without the usage listing).
  Outcome parse(const std::vector<std::string>& args, std::string* error);

  // "Usage of <program>:" and each option with its default and help text.
  std::string usage() const;

 private:
  struct Flag {
    bool isBool = false;
    std::string* text = nullptr;
    bool* boolean = nullptr;
    std::string defaultText;
    std::string usage;
  };
  std::string program_;
  std::map<std::string, Flag> flags_;  // sorted by name for the usage listing
};

// Parses argv[1..]; on -h/-help prints the usage listing and exits 0, on an
// error prints the error and the listing to standard error and exits 2.
void parseCommandLineOrExit(FlagSet& flags, int argc, char** argv);

// Parses a boolean value the way the option parser accepts it
// (1, t, T, TRUE, true, True, 0, f, F, FALSE, false, False).
bool parseBool(const std::string& text, bool* out);

}  // namespace quarn::flags
