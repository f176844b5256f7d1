/* The idle inhibition over Wayland: see IdleInhibitModule.h. */
#include "IdleInhibitModule.h"

#include <stdlib.h>
#include <string.h>

#include <wayland-client.h>

#include "idle-inhibit-unstable-v1-client-protocol.h"

#define EXPORT __attribute__((visibility("default")))

/* The display is borrowed: close destroys the queue and the proxies made here but never
   disconnects it. After a successful open the manager is set until close, while a null inhibitor
   means nothing is held. */
struct morvex_idle_inhibit {
    struct wl_display* display;
    struct wl_event_queue* queue;
    struct zwp_idle_inhibit_manager_v1* manager;
    struct zwp_idle_inhibitor_v1* inhibitor;
};

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    struct morvex_idle_inhibit* m = data;
    (void)version;
    /* Runs inside open's roundtrip, once for each global; only the first match is bound, so no
       second manager proxy is left without an owner. */
    if (!m->manager && strcmp(interface, zwp_idle_inhibit_manager_v1_interface.name) == 0)
        m->manager = wl_registry_bind(registry, name, &zwp_idle_inhibit_manager_v1_interface, 1);
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

EXPORT struct morvex_idle_inhibit* morvex_idle_inhibit_open(struct wl_display* display)
{
    /* Zeroed, so the cleanup at `failed` can tell what was made. */
    struct morvex_idle_inhibit* m = calloc(1, sizeof *m);
    if (!m) return NULL;
    m->display = display;
    m->queue = wl_display_create_queue(display);
    /* The queue is set on a wrapper, leaving the toolkit's own display proxy on its queue; the
       registry inherits the new queue from birth, so no event of its can land elsewhere. */
    struct wl_display* wrapper = wl_proxy_create_wrapper(display);
    if (!m->queue || !wrapper) goto failed;
    /* The registry and all made through it answer on our queue only. */
    wl_proxy_set_queue((struct wl_proxy*)wrapper, m->queue);
    struct wl_registry* registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wrapper = NULL;
    if (!registry) goto failed;
    wl_registry_add_listener(registry, &registry_listener, m);
    /* One roundtrip is enough: the server announces its present globals before it answers the sync
       that ends the wait. */
    const int answered = wl_display_roundtrip_queue(display, m->queue);
    wl_registry_destroy(registry);
    if (answered >= 0 && m->manager) return m;

failed:
    if (wrapper) wl_proxy_wrapper_destroy(wrapper);
    /* Set here when the roundtrip failed after the bind; proxies go before their queue. */
    if (m->manager) zwp_idle_inhibit_manager_v1_destroy(m->manager);
    if (m->queue) wl_event_queue_destroy(m->queue);
    free(m);
    return NULL;
}

EXPORT void morvex_idle_inhibit_release(struct morvex_idle_inhibit* m)
{
    if (!m->inhibitor) return;
    zwp_idle_inhibitor_v1_destroy(m->inhibitor);
    m->inhibitor = NULL;
    /* The toolkit flushes when it next draws; the board may draw nothing
     * for a while. */
    wl_display_flush(m->display);
}

EXPORT int morvex_idle_inhibit_hold(struct morvex_idle_inhibit* m, struct wl_surface* surface)
{
    /* Holding twice therefore leaves one inhibitor, and a failed creation leaves none. */
    morvex_idle_inhibit_release(m);
    m->inhibitor = zwp_idle_inhibit_manager_v1_create_inhibitor(m->manager, surface);
    if (!m->inhibitor) return 0;
    /* One the socket cannot take now goes with the toolkit's next flush. */
    wl_display_flush(m->display);
    return 1;
}

EXPORT void morvex_idle_inhibit_close(struct morvex_idle_inhibit* m)
{
    morvex_idle_inhibit_release(m);
    /* The manager must go before the queue it is attached to. */
    zwp_idle_inhibit_manager_v1_destroy(m->manager);
    wl_display_flush(m->display);
    wl_event_queue_destroy(m->queue);
    free(m);
}
