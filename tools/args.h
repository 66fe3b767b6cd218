// The tools' command lines: "--name VALUE" or "--name=VALUE", flags without a value, "--" ending
// the options, everything else positional. Every refusal is one line for the user.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ztool {

// A user-facing failure: one line on stderr, exit status 2.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ArgScanner {
public:
    ArgScanner(int argc, char** argv) : argc_(argc), argv_(argv) {}

    // Moves to the next option and returns true; positional arguments met on the way go to
    // `positional`. False at the end. An argument starting with '-' that is no "--name" is
    // refused as an unknown option.
    bool next();
    const std::string& name() const { return name_; }
    // The option's value: after '=' or the next argument.
    std::string value();
    // The value, refused when empty.
    std::string nonEmptyValue();
    // Sets f; refuses "--flag=VALUE".
    void flag(bool& f) const;
    // The refusal of the current option, for the caller's final else.
    Error unknown() const { return Error("unknown option '" + name_ + "' (see --help)"); }

    std::vector<std::string> positional;

private:
    int argc_;
    char** argv_;
    int i_ = 0;
    bool onlyPositional_ = false;
    std::string name_, value_;
    bool hasValue_ = false;
};

// A program's main: any --help or -h prints the help texts and exits 0; otherwise run, with an
// exception turned into "tool: message" on stderr and exit status 2.
int toolMain(const char* tool, int argc, char** argv, std::initializer_list<const char*> help, int (*run)(int, char**));

}  // namespace ztool
