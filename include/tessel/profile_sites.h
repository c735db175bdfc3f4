/* Profiling site ids of the Pellam Marble Wall module's frame cycle, shared by the module, which
 * brackets the steps of its tick with them, and by hosts, which time the entry points under the
 * first three and name every site in their reports. */
#ifndef TESSEL_PROFILE_SITES_H
#define TESSEL_PROFILE_SITES_H

enum TesselProfileSite {
    /* Entry points, timed by the host. */
    TESSEL_PROFILE_SITE_MAIN = 1,
    TESSEL_PROFILE_SITE_TICK = 2,
    TESSEL_PROFILE_SITE_RENDER = 3,
    /* Steps of a tick, in the order the tick runs them. */
    TESSEL_PROFILE_SITE_LAYOUT = 16,
    TESSEL_PROFILE_SITE_EVENTS = 17,
    TESSEL_PROFILE_SITE_UI = 18,
    TESSEL_PROFILE_SITE_EDITOR = 19,
    TESSEL_PROFILE_SITE_SIMULATION = 20,
    TESSEL_PROFILE_SITE_EFFECTS = 21,
    TESSEL_PROFILE_SITE_SOUND = 22,
};

#endif
