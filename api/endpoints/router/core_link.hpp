// What the administration endpoints use of the service core.
#ifndef API_ENDPOINTS_ROUTER_CORE_LINK_HPP
#define API_ENDPOINTS_ROUTER_CORE_LINK_HPP

#if __has_include("api/core/core.h")
#include "api/core/core.h"
#else
struct json_object;
extern "C" int check_router_is_configured(void);
extern "C" void api_custom_lib_process_req(const char *path, struct json_object *input,
                                           struct json_object *output);
#endif

#endif
