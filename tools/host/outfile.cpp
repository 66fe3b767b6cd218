// Output files: a regular file replaced whole, a device or FIFO written in place.
#include "tools/host/outfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace zh {
namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string failure(const std::string& path, int err) { return "cannot write " + path + ": " + std::strerror(err); }

// Writes all `size` bytes through interruptions and short writes. False with errno set.
bool writeAll(int fd, const char* p, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Copies all of `from`, from its start, to `to`; 0 or the errno of the failure. SIGPIPE is held
// back on this thread meanwhile: a FIFO whose reader went away is a write error (EPIPE), not
// the end of the program.
int copyAll(int from, int to) {
    sigset_t pipeSig, old;
    sigemptyset(&pipeSig);
    sigaddset(&pipeSig, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSig, &old);
    int err = ::lseek(from, 0, SEEK_SET) < 0 ? errno : 0;
    char buf[65536];
    while (err == 0) {
        const ssize_t n = ::read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        if (!writeAll(to, buf, size_t(n))) err = errno;
    }
    if (err == EPIPE && !sigismember(&old, SIGPIPE)) {
        const timespec now{};
        sigtimedwait(&pipeSig, nullptr, &now);  // the SIGPIPE this write raised
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return err;
}

// An unnamed file in $TMPDIR (else /tmp), gone when closed; -1 with errno set.
int unnamedTemporary(std::string& dir) {
    const char* env = std::getenv("TMPDIR");
    dir = env && env[0] ? env : "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {  // a file system without O_TMPFILE: a named one, unlinked at once
        std::string name = dir + "/zel-outXXXXXX";
        fd = mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) ::unlink(name.c_str());
    }
    return fd;
}

}  // namespace

std::string followLinks(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char to[4096];
        const ssize_t n = ::readlink(p.c_str(), to, sizeof to);
        if (n <= 0 || size_t(n) >= sizeof to) return p;
        const std::string next(to, size_t(n));
        if (next[0] == '/') {
            p = next;
        } else {
            std::string joined = folderOf(p);
            joined += '/';
            joined += next;
            p = joined;
        }
    }
    return p;
}

OutFile::~OutFile() {
    if (fd >= 0) ::close(fd);
    if (!tmpPath.empty()) ::unlink(tmpPath.c_str());
}

bool OutFile::open(const std::string& out) {
    target = out;
    error.clear();
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) {
            error = "cannot write " + out + ": it is a folder";
            return false;
        }
        if (::access(out.c_str(), W_OK) != 0) {
            error = failure(out, errno);
            return false;
        }
        direct = true;
        std::string dir;
        fd = unnamedTemporary(dir);
        if (fd < 0) error = "cannot make a temporary file in " + dir + ": " + std::strerror(errno);
        return fd >= 0;
    }
    // A regular file, or none yet: a temporary beside the file the links lead to.
    real = followLinks(out);
    const bool exists = ::stat(real.c_str(), &st) == 0;
    for (int attempt = 0; fd < 0; ++attempt) {
        tmpPath = real + ".part" + std::to_string(getpid());
        if (attempt > 0) tmpPath.append(1, '-').append(std::to_string(attempt));
        fd = ::open(tmpPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100)) {
            error = failure(out, errno);
            tmpPath.clear();
            return false;
        }
    }
    // The replacement keeps the old file's owner (when we may set it) and permissions.
    if (exists) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // not ours to give away: the file becomes ours, with its old permissions
        }
        ::fchmod(fd, st.st_mode & 0777);
    }
    return true;
}

bool OutFile::write(const void* data, size_t size) {
    if (fd >= 0 && writeAll(fd, static_cast<const char*>(data), size)) return true;
    error = failure(target, fd >= 0 ? errno : EBADF);
    return false;
}

bool OutFile::commit() {
    if (fd < 0) {
        error = failure(target, EBADF);
        return false;
    }
    int err = 0;
    if (direct) {
        // No O_CREAT and no O_TRUNC: a device or FIFO is written to, never made or cut.
        const int to = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (to < 0) {
            err = errno;
        } else {
            err = copyAll(fd, to);
            if (::close(to) != 0 && err == 0) err = errno;
        }
        ::close(fd);
        fd = -1;
    } else {
        if (::close(fd) != 0) err = errno;
        fd = -1;
        if (err == 0 && ::rename(tmpPath.c_str(), real.c_str()) != 0) err = errno;
        if (err != 0) ::unlink(tmpPath.c_str());
        tmpPath.clear();
    }
    if (err != 0) error = failure(target, err);
    return err == 0;
}

}  // namespace zh
