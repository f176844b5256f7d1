/* The compositor's idle inhibition, as a module the board loads only under
 * Wayland, so that nothing of Wayland is loaded on an X server. The board
 * looks its functions up by these names. */
#ifndef MORVEX_IDLE_INHIBIT_MODULE_H
#define MORVEX_IDLE_INHIBIT_MODULE_H

#ifdef __cplusplus
extern "C" {
#endif

struct wl_display;
struct wl_surface;
struct morvex_idle_inhibit;

/* Binds zwp_idle_inhibit_manager_v1 on an event queue of its own, so the
 * toolkit's queue is never dispatched here. NULL when the compositor does
 * not offer it or the display failed. */
struct morvex_idle_inhibit* morvex_idle_inhibit_open(struct wl_display* display);
typedef struct morvex_idle_inhibit* (*morvex_idle_inhibit_open_fn)(struct wl_display*);

/* An inhibitor on `surface`, replacing one made before; 0 when none could
 * be made. */
int morvex_idle_inhibit_hold(struct morvex_idle_inhibit* inhibit, struct wl_surface* surface);
typedef int (*morvex_idle_inhibit_hold_fn)(struct morvex_idle_inhibit*, struct wl_surface*);

/* Destroys the inhibitor, if any. */
void morvex_idle_inhibit_release(struct morvex_idle_inhibit* inhibit);
typedef void (*morvex_idle_inhibit_release_fn)(struct morvex_idle_inhibit*);

/* Releases, and frees everything it made. */
void morvex_idle_inhibit_close(struct morvex_idle_inhibit* inhibit);
typedef void (*morvex_idle_inhibit_close_fn)(struct morvex_idle_inhibit*);

#ifdef __cplusplus
}
#endif

#endif
