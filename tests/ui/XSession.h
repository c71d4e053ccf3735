// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

// A client connection to the X server named by DISPLAY, for driving another program's
// window the way a user and a window manager would. Kept apart from Qt code: the X
// headers define macros (None, Bool, Status) that break Qt's.
class XSession {
public:
    XSession();
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool IsOpen() const { return m_display != nullptr; }

    struct Window {
        unsigned long id = 0;
        int x = 0; // the client area, in screen pixels
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // The mapped top-level window with this title (UTF-8) that belongs to process pid.
    std::optional<Window> FindMappedWindow(const std::string& title, long pid);

    int ScreenWidth() const;
    int ScreenHeight() const;

    // A left click at a screen position, through the XTEST extension as real input.
    bool Click(int x, int y);

    // Asks the window to close, as a window manager's close button does.
    void RequestClose(unsigned long window);

private:
    void* m_display = nullptr;
};
