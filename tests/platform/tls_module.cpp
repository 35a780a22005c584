// A library opened with dlopen, whose thread-local variables therefore live in
// a block of dynamic TLS, as the GL driver's libraries' variables do: too
// large for the spare static TLS that the loader may otherwise place them in.
#include <cstdlib>

thread_local void *tls_slots[8192];

extern "C" void *hold_in_tls(size_t bytes) { return tls_slots[8191] = malloc(bytes); }
