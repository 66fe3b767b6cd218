// Reading --param value texts for choices; see value_text.h.
#include "tools/render/value_text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tools/render/options.h"

namespace zr {

const char VALUE_RULES[] =
    "\n"
    "Value texts: a choice (Channel, Signal tap, ...) is named by its whole text, by a unique\n"
    "case-insensitive beginning of it (\"FX send\") or by a word that only it has (\"FX\", \"auto\",\n"
    "\"3.9\"). A bare number names a choice only where it cannot be mistaken: either a number\n"
    "its text shows (\"8\" for \"8x\") or its position in the list counted from 0, and it is\n"
    "refused where the two name different choices (\"1\" for the cathode caps: \"1 uF\", or\n"
    "position 1, \"3.9 uF\"). A number outside a parameter's range is set to the nearest end\n"
    "with a warning (\"Treble=11\" gives 10).\n";

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isBlank(s[a])) ++a;
    while (b > a && isBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool sameChar(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Case-insensitive: does `text` hold `part` at `at`?
bool holdsAt(const std::string& text, size_t at, const std::string& part) {
    if (at + part.size() > text.size()) return false;
    for (size_t k = 0; k < part.size(); ++k)
        if (!sameChar(text[at + k], part[k])) return false;
    return true;
}

bool separates(char c) { return isBlank(c) || c == '(' || c == ')' || c == ',' || c == ';' || c == '/'; }

// Where the words of a choice text start: after blanks, brackets, commas, semicolons and slashes.
std::vector<size_t> wordStarts(const std::string& text) {
    std::vector<size_t> r;
    for (size_t k = 0; k < text.size(); ++k)
        if (!separates(text[k]) && (k == 0 || separates(text[k - 1]))) r.push_back(k);
    return r;
}

// A finite decimal number at p, as a user types one (no hex, "inf" or "nan"); end set past it.
bool numberAt(const char* p, double& v, const char** end) {
    const char* d = (*p == '+' || *p == '-') ? p + 1 : p;
    if (!(std::isdigit(static_cast<unsigned char>(d[0])) ||
          (d[0] == '.' && std::isdigit(static_cast<unsigned char>(d[1])))))
        return false;
    if (d[0] == '0' && (d[1] == 'x' || d[1] == 'X')) return false;
    char* e = nullptr;
    v = std::strtod(p, &e);
    if (e == p || !std::isfinite(v)) return false;
    *end = e;
    return true;
}

bool wholeNumber(const std::string& s, double& v) {
    const char* end = nullptr;
    return numberAt(s.c_str(), v, &end) && *end == '\0';
}

// Does the choice text show the number n, as the start of one of its words ("8x", "3.9 uF")?
bool shows(const std::string& text, double n) {
    for (size_t at : wordStarts(text)) {
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) continue;
        double v;
        const char* end = nullptr;
        if (numberAt(text.c_str() + at, v, &end) && v == n) return true;
    }
    return false;
}

// 'A', 'B' or 'C' (with "and" for `conj`: 'A', 'B' and 'C').
std::string quoted(const std::vector<Choice>& choices, const char* conj = " or ") {
    std::string r;
    for (size_t k = 0; k < choices.size(); ++k)
        r += (k == 0 ? "'" : k + 1 == choices.size() ? conj + std::string("'") : ", '") + choices[k].text + "'";
    return r;
}

[[noreturn]] void refuse(const std::string& param, const std::vector<Choice>& choices, const std::string& why) {
    throw Error("parameter '" + param + "'" + why + "; it takes " + quoted(choices) +
                " (a unique beginning or word of one, or a number as --help says)");
}

// The one choice among `fits`, or a refusal saying that the text fits several.
double theOne(const std::string& param, const std::vector<Choice>& choices, const std::string& text,
              const std::vector<const Choice*>& fits) {
    if (fits.size() == 1) return fits[0]->value;
    std::vector<Choice> these;
    these.reserve(fits.size());
    for (const Choice* c : fits) these.push_back(*c);
    refuse(param, choices, ": '" + text + "' fits " + quoted(these, " and "));
}

}  // namespace

bool leadingNumber(const std::string& text, double& v) {
    const std::string t = trimmed(text);
    const char* end = nullptr;
    return numberAt(t.c_str(), v, &end);
}

double matchChoice(const std::string& param, const std::vector<Choice>& choices, const std::string& text) {
    const std::string t = trimmed(text);
    if (t.empty()) refuse(param, choices, " needs a value");
    for (const Choice& c : choices)
        if (c.text.size() == t.size() && holdsAt(c.text, 0, t)) return c.value;

    double n;
    if (wholeNumber(t, n)) {
        // Two readings: a number the text shows, and the position in the list.
        std::vector<const Choice*> shown;
        for (const Choice& c : choices)
            if (shows(c.text, n)) shown.push_back(&c);
        const Choice* at = nullptr;
        if (n >= 0 && n == std::floor(n) && n < double(choices.size())) at = &choices[size_t(n)];
        if (shown.size() > 1) return theOne(param, choices, t, shown);
        if (shown.size() == 1 && at && at != shown[0])
            refuse(param, choices,
                   ": cannot tell whether '" + t + "' means '" + shown[0]->text + "' or position " + t + ", '" +
                       at->text + "'");
        if (shown.size() == 1) return shown[0]->value;
        if (at) return at->value;
        refuse(param, choices, " does not accept '" + t + "'");
    }

    std::vector<const Choice*> fits;
    for (const Choice& c : choices)
        if (holdsAt(c.text, 0, t)) fits.push_back(&c);
    if (fits.empty())
        for (const Choice& c : choices)
            for (size_t at : wordStarts(c.text))
                if (holdsAt(c.text, at, t)) {
                    fits.push_back(&c);
                    break;
                }
    if (fits.empty()) refuse(param, choices, " does not accept '" + t + "'");
    return theOne(param, choices, t, fits);
}

}  // namespace zr
