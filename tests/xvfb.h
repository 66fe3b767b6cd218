// A private X server for the editor tests: every test process starts its own Xvfb on a free
// display number (chosen by the server, -displayfd) and points DISPLAY at it, so the tests
// need no X server around them and never touch a user's one. At the end it also empties
// cairo's and fontconfig's process-wide caches, so that a leak checker reports only leaks.
#pragma once

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// LeakSanitizer, in sanitizer builds: cairo's per-display record (made by the first Xlib
// surface of a display, about 2.7 KB with its caches) is not freed by XCloseDisplay, nor are
// some of fontconfig's patterns. Those library leaks are suppressed for the binaries that
// include this header; leaks with no cairo or fontconfig frame are still reported.
extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() {
    return "leak:libcairo.so\nleak:libfontconfig.so\n";
}

class XvfbEnv : public ::testing::Environment {
public:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            freopen("/dev/null", "w", stderr);
            freopen("/dev/null", "w", stdout);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2800x1600x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 20000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (is the xvfb package installed?)";
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
    }
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
