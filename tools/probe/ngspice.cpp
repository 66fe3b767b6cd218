/*
 * Runs ngspice on a prepared deck and reads the numbers it computed. The intended path is
 * findNgspice for the program, runNgspice to execute it in a folder, then readRaw on the raw file,
 * whose plots are queried by variable name. The functions share no state in memory: the files in
 * that folder, all named after one base, carry the results and the error messages. Failures are
 * thrown as Error.
 */
#include "tools/probe/ngspice.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/probe/common.h"

namespace probe {

namespace {

// A file that cannot be opened reads as empty, and the callers rely on that: complaint then finds
// nothing, and readRaw finds no plot.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first line of an ngspice log that says what went wrong, or "".
std::string complaint(const std::string& log) {
    // Words are matched with their case, so "rror" stands for both "Error" and "error". The first
    // matching line wins, as later ones are often consequences.
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        for (const char* word : {"rror", "too small", "singular", "aborted", "not found"})
            if (line.find(word) != std::string::npos) return line;
    return "";
}

// "Name: value" header line of a raw file at pos: its value, pos moved past the line.
bool headerLine(const std::string& s, std::size_t& pos, std::string& key, std::string& value) {
    const std::size_t end = s.find('\n', pos);
    // A last line without a newline is not taken, and pos stays where it was.
    if (end == std::string::npos) return false;
    const std::string line = s.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t colon = line.find(':');
    // Without a colon the whole line becomes the key and the value is empty; readRaw depends on
    // this for its variable rows.
    key = line.substr(0, colon);
    value = colon == std::string::npos ? "" : line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    return true;
}

}  // namespace

std::string findNgspice() {
    const char* path = std::getenv("PATH");
    // An unset PATH gives no folders to try and ends in the error below.
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string p = dir.empty() ? std::string(".") : dir;
        p += "/ngspice";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    throw Error(
        "ngspice is not installed (no ngspice on PATH): install it with sudo apt-get install ngspice "
        "(make deps does)");
}

void runNgspice(const std::string& program, const std::string& dir, const std::string& base) {
    // These names are relative to dir, because the child changes into it; the parent puts dir in
    // front when it uses them.
    const std::string raw = base + ".raw", log = base + ".log", deck = base + ".cir", out = base + ".out";
    std::remove((dir + "/" + raw).c_str());  // a raw file of an earlier run is not taken for this one's
    const char* const argv[] = {"ngspice", "-b", "-r", raw.c_str(), "-o", log.c_str(), deck.c_str(), nullptr};
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) throw Error("cannot start ngspice: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // The child: in the folder, output to BASE.out, nothing to read, binary raw files.
        if (chdir(dir.c_str()) != 0) _exit(126);
        // Opened after chdir, so the file lands in the deck's folder.
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int none = open("/dev/null", O_RDONLY);
        if (fd < 0 || none < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0 || dup2(none, 0) < 0) _exit(126);
        unsetenv("SPICE_ASCIIRAWFILE");
        execv(program.c_str(), const_cast<char* const*>(argv));
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent. The parent reports 127 as the exit status; 126 means that the setup
        // before it failed.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait without the child having ended, so EINTR just waits again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw Error("lost ngspice: " + std::string(std::strerror(errno)));
    // A zero exit status is not enough: the raw file must exist too. As the old one was removed
    // above, its presence shows that this run wrote it.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && access((dir + "/" + raw).c_str(), R_OK) == 0;
    if (ok) return;
    // The log is searched first, then the terminal output, and the bare exit status is the last
    // resort.
    std::string why = complaint(readFile(dir + "/" + log));
    if (why.empty()) why = complaint(readFile(dir + "/" + out));
    if (why.empty()) why = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : "killed";
    throw Error("ngspice failed on " + dir + "/" + deck + ": " + why + " (see " + dir + "/" + log + ")");
}

const std::vector<double>& RawPlot::real(std::string_view var) const {
    // vars and re run in parallel, so the index of the name is the index of its points. The
    // returned reference is valid only as long as the plot.
    for (std::size_t k = 0; k < vars.size(); ++k)
        if (vars[k] == var) return re[k];
    throw Error("ngspice's " + name + " has no " + std::string(var));
}

const std::vector<double>& RawPlot::imag(std::string_view var) const {
    if (im.empty()) return real(var);
    for (std::size_t k = 0; k < vars.size(); ++k)
        if (vars[k] == var) return im[k];
    throw Error("ngspice's " + name + " has no " + std::string(var));
}

std::vector<RawPlot> readRaw(const std::string& path) {
    const std::string s = readFile(path);
    std::vector<RawPlot> plots;
    std::size_t pos = 0;
    // Each pass reads one plot, and pos must stand on its "Title:" line. At the end of the text
    // the comparison fails and the loop stops.
    while (s.compare(pos, 6, "Title:") == 0) {
        RawPlot p;
        bool complex = false;
        std::size_t nVars = 0, nPoints = 0;
        std::string key, value;
        bool binary = false, data = false;
        // data is tested first so that no line is read once the data marker is seen; otherwise
        // bytes of the values would be lost as a header line.
        while (!data && headerLine(s, pos, key, value)) {
            if (key == "Plotname") p.name = value;
            if (key == "Flags") complex = value.find("complex") != std::string::npos;
            if (key == "No. Variables") nVars = std::strtoul(value.c_str(), nullptr, 10);
            if (key == "No. Points") nPoints = std::strtoul(value.c_str(), nullptr, 10);
            // The rows are counted by nVars, so "No. Variables" has to come earlier in the header.
            if (key == "Variables")
                for (std::size_t k = 0; k < nVars && headerLine(s, pos, key, value); ++k) {
                    std::istringstream f(key);  // "\tindex\tname\ttype": no colon, all in key
                    std::string index, name;
                    f >> index >> name;
                    p.vars.push_back(name);
                }
            // After the variable rows, key holds the last row and not "Variables", which matches
            // neither marker, so the header loop goes on.
            binary = key == "Binary";
            data = binary || key == "Values";
        }
        // An incomplete header ends the reading, but the plots already collected are kept.
        if (!data || nVars == 0 || p.vars.size() != nVars) break;
        p.re.assign(nVars, {});
        if (complex) p.im.assign(nVars, {});
        const std::size_t width = complex ? 2 : 1;
        if (binary) {
            // Counts the points that are fully there: with 3 real variables a point takes 24
            // bytes, so 100 remaining bytes hold 4 points. A complex value takes twice the space.
            const std::size_t whole = (s.size() - pos) / (nVars * width * sizeof(double));
            const std::size_t n = std::min(nPoints, whole);
            for (std::size_t j = 0; j < n; ++j)
                for (std::size_t k = 0; k < nVars; ++k) {
                    double v[2] = {0, 0};
                    // The data can start at any byte offset, so the doubles are copied out and not
                    // read through a cast pointer. The file goes point by point, while re and im
                    // are kept per variable.
                    std::memcpy(v, s.data() + pos, width * sizeof(double));
                    pos += width * sizeof(double);
                    p.re[k].push_back(v[0]);
                    if (complex) p.im[k].push_back(v[1]);
                }
            if (n < nPoints) pos = s.size();  // cut short: nothing follows
        } else {
            // Each point: its index, then one value per variable ("re,im" when complex).
            for (std::size_t j = 0; j < nPoints; ++j) {
                char* end = nullptr;
                // Only steps over the point's index; the number itself is not used.
                std::strtoul(s.c_str() + pos, &end, 10);
                pos = std::size_t(end - s.c_str());
                for (std::size_t k = 0; k < nVars; ++k) {
                    const double re = std::strtod(s.c_str() + pos, &end);
                    pos = std::size_t(end - s.c_str());
                    p.re[k].push_back(re);
                    if (!complex) continue;
                    if (s[pos] == ',') ++pos;
                    p.im[k].push_back(std::strtod(s.c_str() + pos, &end));
                    pos = std::size_t(end - s.c_str());
                }
            }
            // Skips the blank space after the values to stand on the next plot's title.
            pos = s.find("Title:", pos);
            if (pos == std::string::npos) pos = s.size();
        }
        plots.push_back(std::move(p));
    }
    if (plots.empty()) throw Error("cannot read ngspice's results from '" + path + "'");
    return plots;
}

}  // namespace probe
