/* libaccessctl: the tq_firewall access rules as IPv4 packet-filter entries.
 *
 * tq_firewall_start() reads every "access" section of the tq_firewall package and expands it
 * through a chain of stages, one per option group; each stage fills one field of the current
 * rule for every value of its option and calls the next stage, and the last one hands finished
 * rules to insert_access_ctrl() (within tq_firewall_start: to the load, see there). Not
 * reentrant: the current rule is shared by all stages.
 */
#ifndef ACCESSCTL_H
#define ACCESSCTL_H

#include <stdint.h>

#if defined(__GNUC__)
#define ACCESSCTL_API __attribute__((visibility("default")))
#else
#define ACCESSCTL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct ipt_entry;
struct xt_entry_match;

/* One expanded rule. Text fields are zero-terminated within their width; an empty field means
 * "not set" (an empty mask means the host mask). */
struct access_rule {
    char in_iface[16];
    char out_iface[16];
    char src_ip[16];
    char src_mask[16];
    char dest_ip[16];
    char dest_mask[16];
    char src_port[6];
    char dest_port[6];
    char mac[18];
    char proto[10];
    char target[10];
};

/* Zero; kept for callers that link against it. */
ACCESSCTL_API extern int32_t section_type;

/* Installs every access section of tq_firewall. 0, or -1 when no UCI context could be made.
 * The whole load is one transaction: identical entries (also within the load) are skipped,
 * and the messages of the load follow its commit. When a packet-filter call of the load
 * fails, its rules are installed again one transaction each, so that the table, the messages
 * and the exit status are those of insert_access_ctrl() called for every rule in turn. */
ACCESSCTL_API int tq_firewall_start(void);

/* The stages, in order. Each takes the section name ("@access[i]") and returns 0, or -1 when
 * its option could not be looked up or the branch was refused. */
ACCESSCTL_API int section_src_device_add(const char *section);
ACCESSCTL_API int section_dest_device_add(const char *section);
ACCESSCTL_API int section_mac_add(const char *section);
ACCESSCTL_API int section_src_ip_add(const char *section);
ACCESSCTL_API int section_dest_ip_add(const char *section);
ACCESSCTL_API int section_src_port_add(const char *section);
ACCESSCTL_API int section_dest_port_add(const char *section);
ACCESSCTL_API int section_proto_add(const char *section);
ACCESSCTL_API int specified_chain(const char *section);

/* Installs one rule at the top of INPUT, OUTPUT or FORWARD of the "filter" table (chain from
 * which interfaces are set) in a transaction of its own, unless an identical entry is there.
 * 0 when installed or already present; -1 when no interface is set or memory runs out.
 * A packet-filter library failure ends the process with the error number as status. */
ACCESSCTL_API int insert_access_ctrl(struct access_rule rule);

/* Names the port match after rule->proto ("tcp" when empty) and sets the entry's protocol
 * (6 for tcp, 17 for udp; unchanged for any other name). Returns 0. */
ACCESSCTL_API int ipt_match_proto(struct ipt_entry *entry, struct xt_entry_match *match,
                                  const struct access_rule *rule);

/* Copies src to dst with 'A'..'Z' lowered; other bytes unchanged. At most 1023 characters are
 * copied; dst always ends with a zero byte and must hold the copy. Not named tolower in the
 * export table: that name would interpose the C library's character function process-wide. */
ACCESSCTL_API void accessctl_tolower(const char *src, char *dst);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(struct access_rule) == 146, "access_rule is a fixed 146-byte record");
#else
_Static_assert(sizeof(struct access_rule) == 146, "access_rule is a fixed 146-byte record");
#endif

#endif
