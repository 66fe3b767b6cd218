// Synthetic pointer input through the X server (the XTEST extension), in the coordinates of
// a host window: what a user's mouse does, delivered by the server like real input.
#pragma once

#include <string>

namespace zh {

struct HostWindow;

// [main-thread] Pointer of hw's display. Each call returns after the server has handled it.
struct Pointer {
    explicit Pointer(const HostWindow& hw);
    // The server offers XTEST; false with error() set otherwise.
    bool ok() const { return okay; }
    const std::string& error() const { return err; }

    // Moves the pointer to (x, y) in hw's window.
    void move(int x, int y);
    // Presses or releases button b (1 left, 4 wheel up, 5 wheel down) where the pointer is.
    void press(unsigned b);
    void release(unsigned b);
    // Press and release: a click, or one wheel notch for buttons 4 and 5.
    void click(unsigned b);

private:
    const HostWindow& hw;
    bool okay = false;
    std::string err;
};

}  // namespace zh
