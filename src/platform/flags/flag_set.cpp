/*
 * Parses command-line options into caller-owned variables. addString and addBool write the default
 * into the target at once and record a Flag in a name-sorted map. parse then writes values through
 * those pointers, and usage renders the same map. Flags must be registered before parse, because
 * an unknown name is an error.
 */
#include "platform/flags/flag_set.h"

#include <cstdio>
#include <cstdlib>

namespace quarn::flags {

namespace {

// Wraps the text in double quotes and puts a backslash before each quote and backslash, so values
// print unambiguously in errors and usage defaults.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

// Only these twelve exact spellings are accepted. Anything else, such as "yes" or " true", returns
// false and leaves *out untouched.
bool parseBool(const std::string& text, bool* out) {
  static const char* kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
  static const char* kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
  for (const char* t : kTrue) {
    if (text == t) {
      *out = true;
      return true;
    }
  }
  for (const char* f : kFalse) {
    if (text == f) {
      *out = false;
      return true;
    }
  }
  return false;
}

void FlagSet::addString(const std::string& name, std::string* target,
                        const std::string& defaultValue, const std::string& usage) {
  *target = defaultValue;
  Flag f;
  f.text = target;
  f.defaultText = defaultValue;
  f.usage = usage;
  flags_[name] = f;
}

void FlagSet::addBool(const std::string& name, bool* target, bool defaultValue,
                      const std::string& usage) {
  *target = defaultValue;
  Flag f;
  f.isBool = true;
  f.boolean = target;
  f.defaultText = defaultValue ? "true" : "false";
  f.usage = usage;
  flags_[name] = f;
}

FlagSet::Outcome FlagSet::parse(const std::vector<std::string>& args, std::string* error) {
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i];
    // A lone "-" or any argument without a leading dash ends parsing successfully; the rest is
    // left for the caller.
    if (s.size() < 2 || s[0] != '-') return Outcome::kOk;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) return Outcome::kOk;  // "--" ends the options
    }
    std::string name = s.substr(dashes);
    // Rejects "---x" and "-=x", where the name would start with a dash or be empty.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      *error = "bad flag syntax: " + s;
      return Outcome::kError;
    }
    ++i;
    bool hasValue = false;
    std::string value;
    // Searching from index 1 splits only at the first "=", so "--db=a=b.db" gives name "db" and
    // value "a=b.db".
    if (size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Help is recognised only when no flag of that name is registered.
      if (name == "help" || name == "h") return Outcome::kHelp;
      *error = "flag provided but not defined: -" + name;
      return Outcome::kError;
    }
    Flag& flag = it->second;
    // A boolean never takes the next argument: after "-acme-staging false", "false" ends parsing.
    if (flag.isBool) {
      if (!hasValue) {
        *flag.boolean = true;
      } else if (!parseBool(value, flag.boolean)) {
        *error = "invalid boolean value " + quoted(value) + " for -" + name + ": parse error";
        return Outcome::kError;
      }
      continue;
    }
    // A string flag without "=" takes the next argument as it is, even when it is empty or starts
    // with a dash.
    if (!hasValue && i < args.size()) {
      value = args[i++];
      hasValue = true;
    }
    if (!hasValue) {
      *error = "flag needs an argument: -" + name;
      return Outcome::kError;
    }
    *flag.text = value;
  }
  return Outcome::kOk;
}

std::string FlagSet::usage() const {
  std::string out = "Usage of " + program_ + ":\n";
  for (const auto& [name, flag] : flags_) {
    std::string line = "  -" + name;
    if (!flag.isBool) line += " string";
    // A one-letter boolean keeps its help on the same line; all others below.
    if (line.size() <= 4) {
      line += "\t";
    } else {
      line += "\n    \t";
    }
    line += flag.usage;
    if (flag.isBool) {
      // A false boolean default and an empty string default are left out of the listing.
      if (flag.defaultText != "false") line += " (default " + flag.defaultText + ")";
    } else if (!flag.defaultText.empty()) {
      line += " (default " + quoted(flag.defaultText) + ")";
    }
    out += line + "\n";
  }
  return out;
}

void parseCommandLineOrExit(FlagSet& flags, int argc, char** argv) {
  std::string error;
  switch (flags.parse(std::vector<std::string>(argv + 1, argv + argc), &error)) {
    case FlagSet::Outcome::kOk:
      return;
    case FlagSet::Outcome::kHelp:
      std::fputs(flags.usage().c_str(), stderr);
      std::exit(0);
    case FlagSet::Outcome::kError:
      std::fputs((error + "\n" + flags.usage()).c_str(), stderr);
      std::exit(2);
  }
}

}  // namespace quarn::flags
