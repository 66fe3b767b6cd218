/*
 * Walks the command line once, left to right: next() stops at an option, and the caller then picks
 * value(), nonEmptyValue() or flag() for it before calling next() again. Refusals are thrown as
 * Error; toolMain catches them around the tool's run function.
 */
#include "tools/args.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace ztool {

bool ArgScanner::next() {
    while (++i_ < argc_) {
        const std::string a = argv_[i_];
        // A lone "-" or an empty argument is too short for an option and becomes positional.
        if (onlyPositional_ || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            if (!onlyPositional_ && a.size() > 1 && a[0] == '-') throw Error("unknown option '" + a + "' (see --help)");
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional_ = true;
            continue;
        }
        const size_t eq = a.find('=');
        hasValue_ = eq != std::string::npos;
        // "--a=b=c" splits at the first '=': name "--a", value "b=c".
        name_ = a.substr(0, eq);
        value_ = hasValue_ ? a.substr(eq + 1) : std::string();
        return true;
    }
    return false;
}

std::string ArgScanner::value() {
    if (hasValue_) return value_;
    if (i_ + 1 >= argc_) throw Error("option " + name_ + " needs a value");
    // Steps past the argument so next() won't see it; call once per option.
    return argv_[++i_];
}

std::string ArgScanner::nonEmptyValue() {
    std::string v = value();
    if (v.empty()) throw Error("option " + name_ + " needs a non-empty value");
    return v;
}

void ArgScanner::flag(bool& f) const {
    if (hasValue_) throw Error("option " + name_ + " takes no value");
    f = true;
}

int toolMain(const char* tool, int argc, char** argv, std::initializer_list<const char*> help,
             int (*run)(int, char**)) {
    // Help wins wherever it stands, even after "--".
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            for (const char* text : help) std::fputs(text, stdout);
            return 0;
        }
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", tool, e.what());
        return 2;
    }
}

}  // namespace ztool
