/* CLAP extension "clap.gui": the plug-in's editor window. */
#ifndef ZEL_ABI_EXT_GUI_H
#define ZEL_ABI_EXT_GUI_H

#include "clap_core.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the editor protocol between host and plug-in. The host negotiates a window API and a
   floating or embedded mode, creates the editor, settles scale and size, hands over a parent or
   transient window, then shows it; destroy ends the cycle. The host table carries requests the
   other way, such as a resize started from inside the editor. A window record pairs an API name
   with the native handle it describes. */
static const char CLAP_EXT_GUI[] = "clap.gui";
/* These names are matched by content with a string compare, not by address, because host and
   plug-in each hold their own copies. */
static const char CLAP_WINDOW_API_X11[] = "x11";
static const char CLAP_WINDOW_API_WAYLAND[] = "wayland";
static const char CLAP_WINDOW_API_WIN32[] = "win32";
static const char CLAP_WINDOW_API_COCOA[] = "cocoa";

/* The width follows the platform's unsigned long, which is 8 bytes on 64-bit Linux; the assertion
   below stops a build where it is not. */
typedef unsigned long clap_xwnd; /* X11 Window id */
typedef void* clap_hwnd;
typedef void* clap_nsview;
static_assert(sizeof(clap_xwnd) == 8, "clap_xwnd");
static_assert(sizeof(clap_hwnd) == 8, "clap_hwnd");
static_assert(sizeof(clap_nsview) == 8, "clap_nsview");

/* On X11 sizes are physical pixels and the plug-in embeds its window into the host's. */
typedef struct clap_window {
    const char* api;
    /* The handles share offset 8, and api tells which member is valid: with "x11" read x11, not a
       pointer member. */
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;
CLAP_ABI_RECORD(clap_window_t, 16, 8);
CLAP_ABI_FIELD(clap_window_t, api, 0, 8);
CLAP_ABI_FIELD(clap_window_t, cocoa, 8, 8);
CLAP_ABI_FIELD(clap_window_t, x11, 8, 8);
CLAP_ABI_FIELD(clap_window_t, win32, 8, 8);
CLAP_ABI_FIELD(clap_window_t, ptr, 8, 8);

/* The two ratio numbers matter only while preserve_aspect_ratio is true, and only their quotient
   counts: 16 and 9 describe the same shape as 1600 and 900. */
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;
CLAP_ABI_RECORD(clap_gui_resize_hints_t, 12, 4);
CLAP_ABI_FIELD(clap_gui_resize_hints_t, can_resize_horizontally, 0, 1);
CLAP_ABI_FIELD(clap_gui_resize_hints_t, can_resize_vertically, 1, 1);
CLAP_ABI_FIELD(clap_gui_resize_hints_t, preserve_aspect_ratio, 2, 1);
CLAP_ABI_FIELD(clap_gui_resize_hints_t, aspect_ratio_width, 4, 4);
CLAP_ABI_FIELD(clap_gui_resize_hints_t, aspect_ratio_height, 8, 4);

/* Every function: [main-thread]. */
typedef struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    /* Both pointers are outputs. The plug-in stores the address of one of the API name constants
       in *api; it does not copy characters into a caller's buffer. */
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    /* Has to succeed before the calls that size, attach or show the editor; api and is_floating
       should be a pair that is_api_supported accepts. */
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    /* Width and height are read and written: the host passes a wanted size and gets back the
       nearest one the plug-in can use, which it can then give to set_size. */
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    /* For an embedded editor; set_transient is the counterpart for a floating one, which stays
       above the given window. */
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;
/* Fifteen function pointers of 8 bytes make 120. Their order is the binary contract, so swapping
   two would make a host call the wrong function. */
CLAP_ABI_RECORD(clap_plugin_gui_t, 120, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, is_api_supported, 0, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, get_preferred_api, 8, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, create, 16, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, destroy, 24, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, set_scale, 32, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, get_size, 40, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, can_resize, 48, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, get_resize_hints, 56, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, adjust_size, 64, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, set_size, 72, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, set_parent, 80, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, set_transient, 88, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, suggest_title, 96, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, show, 104, 8);
CLAP_ABI_FIELD(clap_plugin_gui_t, hide, 112, 8);

/* Every function: [thread-safe]. */
typedef struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host_t* host);
    /* True means the host accepted the request; off the main thread the resize may still be
       carried out later, so it does not prove that the new size is in effect. */
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    /* When was_destroyed is true, the host answers by calling the plug-in's destroy, so that both
       sides agree the editor is gone. */
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;
CLAP_ABI_RECORD(clap_host_gui_t, 40, 8);
CLAP_ABI_FIELD(clap_host_gui_t, resize_hints_changed, 0, 8);
CLAP_ABI_FIELD(clap_host_gui_t, request_resize, 8, 8);
CLAP_ABI_FIELD(clap_host_gui_t, request_show, 16, 8);
CLAP_ABI_FIELD(clap_host_gui_t, request_hide, 24, 8);
CLAP_ABI_FIELD(clap_host_gui_t, closed, 32, 8);

#ifdef __cplusplus
}
#endif

#endif
