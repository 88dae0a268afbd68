/* Preloaded into one api of the benchmark: sync() does nothing, so that the
 * difference to the normal api is the time the flush costs. */
void sync(void) {}
