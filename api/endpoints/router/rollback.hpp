// Changes that can cut the owner off, applied under a checkpoint (rollback.cc).
#ifndef API_ENDPOINTS_ROUTER_ROLLBACK_HPP
#define API_ENDPOINTS_ROUTER_ROLLBACK_HPP

#include "api/core/core.h"

struct json_object;

namespace rollback API_LOCAL {

// Whether the change path asks for must wait: a checkpoint is open over a package path may
// change, and the request is not from the session that opened it (or the checkpoint's
// deadline has passed). Called under the writer lock, for every writing row and plug-in.
bool refuses(const char *path, json_object *input);

// At start: a checkpoint an earlier api left open is watched again.
void resume();

}  // namespace API_LOCAL

#endif
