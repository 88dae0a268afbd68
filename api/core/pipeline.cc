// The handling of one request: Host and cross-site checks, session, gate, decoding,
// dispatch, answer, save.
#include <fcgiapp.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "api/core/api_table.hpp"
#include "api/core/caller.hpp"
#include "api/core/devices.hpp"
#include "api/core/gate.hpp"
#include "api/core/internal.hpp"
#include "api/request/limits.hpp"
#include "api/request/request.h"
#include "tqowner.hpp"
#include "tqpath.hpp"
#include "tqutf8.hpp"

namespace {

constexpr std::string_view kCookieKey = "QSESSIONID=";

// The session id the Cookie header names: the 18 characters after the first
// "QSESSIONID=", and only when they form a session id (anything else is no usable
// cookie and never reaches a file name).
std::string cookie_session_id(const char *cookie) {
    if (!cookie) return {};
    const char *at = std::strstr(cookie, kCookieKey.data());
    if (!at) return {};
    std::string id(at + kCookieKey.size(), strnlen(at + kCookieKey.size(), SESSION_ID_LEN));
    return is_session_id(id.c_str()) ? id : std::string();
}

// True when text can stand in a header value: no control character (CR and LF would
// start a header of the caller's choosing), and no double quote when quoted.
bool header_safe(const char *text, bool quoted) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
        if (*p < 0x20 || *p == 0x7f || (quoted && *p == '"')) return false;
    return true;
}

// Decodes the request into list and input: cookies, body, query string, or without the
// body for a row that reads no member (its body is left unread, as a refused request's).
// Files are saved only for a logged-in session: the login exceptions are decoded for
// anyone, and none of them takes a file. false: more members than a request may have.
bool decode_request(const char *content_type, FCGX_Request *req, bool logged_in, bool body,
                    ParamListPtr &params, json_object *input) {
    if (body && content_type && std::strncmp(content_type, "multipart/form-data", 19) == 0) {
        if (logged_in) {
            params.reset(set_upload_option(nullptr, "/tmp", 1));
        } else {
            params.reset(param_list_create());
            if (params) params->discard_files = true;
        }
    }
    params.reset(parse_request_sources(params.release(), req,
                                       body ? REQ_ALL : REQ_COOKIE | REQ_QUERY_STRING));
    if (params && params->too_many) return false;
    for (const param_entry *e = params ? params->first : nullptr; e; e = e->next)
        gjson_add_string(input, e->name, e->value);
    if (const char *addr = FCGX_GetParam("REMOTE_ADDR", req->envp))
        gjson_add_string(input, "REMOTE_ADDR", addr);
    return true;
}

// A body this large leaves memory behind that the C library may keep.
bool large_body(FCGX_Request *req) {
    const char *length = FCGX_GetParam("CONTENT_LENGTH", req->envp);
    return length && std::strtoll(length, nullptr, 10) >= 64 * 1024;
}

// The refusal of the web server for a body over its size, for a body of too many members.
void write_too_large(FCGX_Stream *out) {
    FCGX_PutS("Status: 413 Payload Too Large\r\nContent-Type: text/html\r\n\r\n", out);
    FCGX_PutS("<!DOCTYPE html>\n<title>413 Payload Too Large</title>\n", out);
}

// The refusal of a body that did not arrive in time (core::kGuestBodySeconds).
void write_timed_out(FCGX_Stream *out) {
    FCGX_PutS("Status: 408 Request Timeout\r\nContent-Type: text/html\r\n\r\n", out);
    FCGX_PutS("<!DOCTYPE html>\n<title>408 Request Timeout</title>\n", out);
}

bool has_body(FCGX_Request *req) {
    const char *length = FCGX_GetParam("CONTENT_LENGTH", req->envp);
    return length && std::strtoll(length, nullptr, 10) > 0;
}

// Rows that read but may write now and then (a default they store) are flushed only when
// they did; a writing row and a plug-in (whose writes are unknown) always.
bool needs_flush(unsigned flags, bool ran, unsigned long commits_before) {
    if (!ran) return false;
    if (!(flags & TQ_SYNC_AFTER) || (flags & TQ_WRITER_LOCK)) return true;
    return guci2_commits_written() != commits_before;
}

void log_in(session_info &rec, json_object *output) {
    std::snprintf(rec.logged, sizeof rec.logged, "%s", "1");
    if (tq::MallocText token{generate_token()}) {
        std::snprintf(rec.token, sizeof rec.token, "%s", token.get());
        gjson_add_string(output, "token", token.get());
    }
}

// Answers hold keys and passwords: no cache keeps them, no page runs them as a script.
// Texts from files and tools may hold bytes that are not UTF-8, which JSON readers refuse:
// those are sent in iw's escaped form (json-c writes such bytes only inside strings).
void write_json(json_object *output, FCGX_Stream *out) {
    FCGX_PutS("Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n", out);
    FCGX_PutS("Content-Type: application/json\r\n\r\n", out);
    const char *text = json_object_to_json_string_ext(output, JSON_C_TO_STRING_PLAIN);
    if (tq::is_utf8(text))
        FCGX_PutS(text, out);
    else
        FCGX_PutS(tq::escape_non_utf8(text, "\\\\x").c_str(), out);
}

// The web server sends the file named by X-LIGHTTPD-send-file ("file_path" is where the
// web server finds it); values that could break out of their header get the JSON answer.
void write_answer(unsigned flags, json_object *output, FCGX_Stream *out) {
    if (flags & TQ_SENDS_FILE) {
        const char *name = gjson_get_string(output, "file_name");
        const char *file = gjson_get_string(output, "file_path");
        if (name && file && header_safe(name, true) && header_safe(file, false)) {
            FCGX_FPrintF(out, "Content-Disposition: attachment; filename=\"%s\"\r\n", name);
            FCGX_FPrintF(out, "X-LIGHTTPD-send-file: %s\r\n\r\n", file);
            return;
        }
    }
    write_json(output, out);
}

// A request another site made the browser send is refused as not logged in, and one that
// names the router by a foreign name (a rebound DNS name) as such, before its body is
// read. It gets no session and no cookie: a Set-Cookie answered to it would replace the
// administrator's own session cookie in the browser.
bool refused_as_foreign(FCGX_Request *req) {
    const char *host = FCGX_GetParam("HTTP_HOST", req->envp);
    const char *msg = nullptr;
    if (!core::host_names_router(host))
        msg = "host not allowed";
    else if (core::request_is_cross_site(FCGX_GetParam("HTTP_SEC_FETCH_SITE", req->envp),
                                         FCGX_GetParam("HTTP_ORIGIN", req->envp), host))
        msg = "not logged in";
    if (!msg) return false;
    tq::JsonPtr output(json_object_new_object());
    gjson_add_int(output.get(), "code", -1);
    gjson_add_string(output.get(), "msg", msg);
    write_json(output.get(), req->out);
    return true;
}

// Other sites' requests never carry the session cookie; no page reads it.
constexpr const char *kCookiePathAndAttributes = "/; HttpOnly; SameSite=Strict";
// The device cookie goes only to the login, for a year.
constexpr const char *kDeviceCookieAttributes =
    "/api/router/login; Max-Age=31536000; HttpOnly; SameSite=Strict";

CORE_PASSES_CANCELLATION void run_request(const char *content_type, const char *path,
                                          const ApiTableRow *row, FCGX_Request *req) {
    if (refused_as_foreign(req)) return;
    core::begin_request();
    const unsigned flags = row ? row->flags : 0;
    const bool login_path = (flags & TQ_LOGS_IN) != 0;
    const char *cookie = FCGX_GetParam("HTTP_COOKIE", req->envp);
    const bool has_cookie_header = cookie != nullptr;
    const std::string cookie_id = cookie_session_id(cookie);

    session_info rec;
    std::memset(&rec, 0, sizeof rec);
    const bool created = session_restore(cookie_id.c_str(), &rec) != 0;
    if (created) syslog(LOG_INFO, "[%5d]: %s (FCGI) new session init...\n", 389, "tq-sdk>>");
    // The record as its file holds it: restoring has written a new or refreshed one.
    const session_info stored = rec;

    tq::JsonPtr output(json_object_new_object());
    ParamListPtr params;
    bool logout = false;
    // Only what may have written needs the flush; refusals, misses and reads do not.
    bool flush = false;
    bool too_many = false;
    bool cut = false;
    std::string device;
    const bool large = large_body(req);
    if (!core::gate_passes(row, path, &rec)) {
        gjson_add_int(output.get(), "code", -1);
        gjson_add_string(output.get(), "msg", "not logged in");
    } else if (login_path && !has_cookie_header) {
        gjson_add_int(output.get(), "code", -2);
        gjson_add_string(output.get(), "msg", " please open browser cookie permissions");
    } else {
        // Only a request that goes on to its handler has its body read.
        tq::JsonPtr input(json_object_new_object());
        const bool logged_in = std::strcmp(rec.logged, "1") == 0;
        const bool body = !(flags & TQ_NO_INPUT);
        const bool guest_body = body && !logged_in && has_body(req);
        bool decoded = false;
        if (guest_body && !core::guest_body_begin(req->ipcFd)) {
            gjson_add_int(output.get(), "code", core::kBusy);
            gjson_add_string(output.get(), "msg", "busy");
        } else {
            decoded = decode_request(content_type, req, logged_in, body, params, input.get());
            if (guest_body && core::guest_body_end()) {
                decoded = false;
                cut = true;
            } else if (!decoded) {
                too_many = true;
            }
        }
        if (decoded) {
            core::set_caller_logged_in(logged_in);
            const unsigned long commits = guci2_commits_written();
            flush =
                needs_flush(flags, core::dispatch(row, path, input.get(), output.get()), commits);
            if (login_path && gjson_get_int(output.get(), "code") == 0) {
                log_in(rec, output.get());
                device = core::device_cookie_for_login(
                    gjson_get_string(input.get(), core::kDeviceCookie));
            }
            logout = (flags & TQ_LOGS_OUT) != 0;
        }
    }

    if (cookie_id.empty() || cookie_id != rec.id)
        set_cookie("QSESSIONID", rec.id, kCookiePathAndAttributes, req->out);
    if (!device.empty())
        set_cookie(core::kDeviceCookie, device.c_str(), kDeviceCookieAttributes, req->out);
    if (too_many)
        write_too_large(req->out);
    else if (cut)
        write_timed_out(req->out);
    else
        write_answer(flags, output.get(), req->out);
    output.reset();

    // Written again only when the request changed it (a login): an unchanged record, its
    // last access included, is what the file holds already.
    if (logout)
        session_delete(rec.id);
    else if (std::memcmp(&rec, &stored, sizeof rec) != 0)
        session_save(&rec, created);
    params.reset();
    if (large) request::release_memory();
    if (flush) sync();
}

}  // namespace

// Running out of memory is the only failure that can throw here. It must not leave the
// worker with its upload lock held or its connection open (on musl neither is released
// by unwinding): the request then ends with whatever was written.
CORE_PASSES_CANCELLATION void core::process_request(const char *content_type, const char *path,
                                                    const ApiTableRow *row, FCGX_Request *req) {
    tq::edge_pass([&] { run_request(content_type, path, row, req); },
                  [&](const char *) {
                      syslog(LOG_ERR, "[%5d] %s %s: request abandoned on a failure\n", 395,
                             "tq-sdk>>", path);
                  });
}

extern "C" CORE_PASSES_CANCELLATION void fcgi_process_request(const char *content_type,
                                                              const char *path, FCGX_Request *req) {
    core::process_request(content_type, path, core::find_row(path), req);
}
