// An output path written the way a user expects: a file appears whole or not at all, a link
// keeps pointing where it pointed, and a device or FIFO receives the bytes.
#pragma once

#include <string>

namespace zh {

// [main-thread] How a tool writes OUT:
// - a regular file, or no file yet: the bytes go to a temporary next to it that replaces it on
//   commit (with the old file's permissions), so a failure leaves no partial file;
// - a symbolic link (to a regular file or to nothing yet): as above for the file the link leads
//   to; the link stays;
// - anything else that is not a folder (a device, a FIFO): the bytes are kept in an unnamed
//   temporary file and written to OUT itself on commit; OUT is never replaced.
// The temporary is an ordinary seekable file, so writers that rewrite headers (libsndfile)
// work for every kind of OUT.
struct OutFile {
    OutFile() = default;
    ~OutFile();  // an uncommitted temporary is removed
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    // Decides how OUT is written and creates the temporary. False with `error` set.
    bool open(const std::string& out);
    // Appends to the temporary. False with `error` set.
    bool write(const void* data, size_t size);
    // Puts the bytes in place: renames the temporary, or copies it into OUT. False with `error`
    // set (e.g. "cannot write /dev/full: No space left on device"); OUT is then unchanged
    // when it is a regular file.
    bool commit();

    int fd = -1;          // the temporary, open for reading and writing
    std::string target;   // OUT as given
    std::string error;    // one line: what failed and why
    bool direct = false;  // OUT is a device or FIFO, written on commit
    std::string real;     // replacing: the file OUT resolves to
    std::string tmpPath;  // replacing: the temporary's name next to `real`
};

// The path `path` leads to after following symbolic links (also when the last one leads to
// nothing yet); `path` itself when it is no link. Relative link contents are taken from the
// link's folder. Gives up (returns what it reached) after 40 links.
std::string followLinks(const std::string& path);

}  // namespace zh
