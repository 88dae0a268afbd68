// What the pipeline knows of the request this thread handles, for the handlers.
#ifndef API_CORE_CALLER_HPP
#define API_CORE_CALLER_HPP

namespace core {

// Whether the request comes from a logged-in session (set before its handler runs).
bool caller_logged_in();
void set_caller_logged_in(bool logged_in);

}  // namespace core

#endif
