/* The plug-in's editor window, embedded in a window of the host or floating. */
#pragma once

#include "../plugin.h"

/* Runs the life of the plug-in's editor. The host agrees on a window API, calls create(), settles
   scale and size, attaches the window with set_parent() when embedded or set_transient() when
   floating, then uses show() and hide() until destroy(). The host interface carries requests the
   other way, such as a resize started inside the editor. */
static const CLAP_CONSTEXPR char CLAP_EXT_GUI[] = "clap.gui";

/* Compare these by content, not by pointer: host and plug-in are separate modules, each with its
   own copy of the strings. */
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WIN32[] = "win32";
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_COCOA[] = "cocoa";
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_X11[] = "x11";
static const CLAP_CONSTEXPR char CLAP_WINDOW_API_WAYLAND[] = "wayland";

#ifdef __cplusplus
extern "C" {
#endif

/* Plain C types keep the system window headers out of this one. An X11 window is an integer id,
   hence no pointer. */
typedef void* clap_hwnd;
typedef void* clap_nsview;
typedef unsigned long clap_xwnd;

/* api tells which union member is set; they share storage, so reading another one misreads the
   handle. */
typedef struct clap_window {
    const char* api;
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;

/* The ratio applies only with preserve_aspect_ratio: 16 and 9 make an 800 wide editor 450 high. */
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

/* Every function is [main-thread]. */
typedef struct clap_plugin_gui {
    bool(CLAP_ABI* is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool(CLAP_ABI* get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool(CLAP_ABI* create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void(CLAP_ABI* destroy)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* set_scale)(const clap_plugin_t* plugin, double scale);
    bool(CLAP_ABI* get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* can_resize)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    /* Both sizes are read and written: the proposed size goes in, and the nearest usable one comes
       out for set_size(). */
    bool(CLAP_ABI* adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool(CLAP_ABI* set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool(CLAP_ABI* set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool(CLAP_ABI* set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void(CLAP_ABI* suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool(CLAP_ABI* show)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui {
    /* [thread-safe & !floating] */
    void(CLAP_ABI* resize_hints_changed)(const clap_host_t* host);
    /* [thread-safe & !floating] */
    bool(CLAP_ABI* request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    /* [thread-safe] */
    bool(CLAP_ABI* request_show)(const clap_host_t* host);
    /* [thread-safe] */
    bool(CLAP_ABI* request_hide)(const clap_host_t* host);
    /* [thread-safe] */
    void(CLAP_ABI* closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

#ifdef __cplusplus
}
#endif
