/* libaccessctl: the tq_firewall access rules in the packet filter.
 *
 * tq_firewall_start() reads every "access" section of the tq_firewall package and expands it
 * through a chain of stages, one per option group; each stage fills one field of the current
 * rule for every value of its option and calls the next stage, and the last one hands finished
 * rules to insert_access_ctrl() (within tq_firewall_start: to the load, see there). Not
 * reentrant: the current rule is shared by all stages.
 *
 * Two installers serve the two system firewalls (accessctl_installer()): libiptc puts each
 * rule at the top of INPUT, OUTPUT or FORWARD of the IPv4 "filter" table (fw3); nftables puts
 * them into the chains tq_firewall_input, tq_firewall_forward and tq_firewall_output of the
 * "inet fw4" table, which fw4's input, forward and output chains jump to before their own
 * rules (fw4). MAC and interface matches then apply to IPv4 and IPv6, address matches to IPv4.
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

/* Installs every access section of tq_firewall. 0, or -1 when no UCI context could be made or
 * no installer serves this system (the reason on standard output). The whole load is one
 * transaction: identical entries (also within the load) are skipped, and the messages of the
 * load follow its commit. A section the packet filter refuses is left out alone (its other
 * rules too) and every other section is installed; after the load's messages each refused
 * section is named with the reason ("@access[i] refused: <why>") on standard output and in
 * the system log (warning), and the process ends with the first one's error number.
 * libiptc: a refused commit is tried again in halves of the sections, down to the ones
 * refused. nftables: the load replaces what the previous one installed (and is kept under
 * /var/run for fw4 to include when it reloads); a rule nftables cannot express is refused
 * before the batch (EINVAL), one the kernel refuses by the line the error names. A refusal
 * that names no rule changes nothing, prints "Error commit: <why>" and ends the process with
 * the error number. */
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

/* Installs one rule at the top of INPUT, OUTPUT or FORWARD (chain from which interfaces are
 * set) in a transaction of its own, unless an identical entry is there. 0 when installed or
 * already present; -1 when no interface is set, memory runs out or no installer is built in.
 * A packet-filter failure ends the process with the error number as status. */
ACCESSCTL_API int insert_access_ctrl(struct access_rule rule);

/* Names the port match after rule->proto ("tcp" when empty) and sets the entry's protocol
 * (6 for tcp, 17 for udp; unchanged for any other name). Returns 0. */
ACCESSCTL_API int ipt_match_proto(struct ipt_entry *entry, struct xt_entry_match *match,
                                  const struct access_rule *rule);

/* Copies src to dst with 'A'..'Z' lowered; other bytes unchanged. At most 1023 characters are
 * copied; dst always ends with a zero byte and must hold the copy. Not named tolower in the
 * export table: that name would interpose the C library's character function process-wide. */
ACCESSCTL_API void accessctl_tolower(const char *src, char *dst);

enum accessctl_installer_kind {
    ACCESSCTL_NO_INSTALLER = 0,
    ACCESSCTL_LIBIPTC = 1,  /* fw3: the IPv4 "filter" table */
    ACCESSCTL_NFTABLES = 2, /* fw4: the "inet fw4" table */
};

/* The installer a load made now would use: TQ_ACCESSCTL_INSTALLER ("libiptc" or "nftables")
 * when set (ACCESSCTL_NO_INSTALLER when this build lacks it); else the only one built; with
 * both, nftables where /sbin/fw4 exists or an "inet fw4" table is loaded, libiptc elsewhere.
 * nftables only where this process can open the packet filter's netlink socket: without it
 * the choice is libiptc where built, else ACCESSCTL_NO_INSTALLER. */
ACCESSCTL_API int accessctl_installer(void);

/* Why accessctl_installer() is ACCESSCTL_NO_INSTALLER now ("" when it is not): the installer
 * asked for is not built, or nftables cannot open its netlink socket (no nfnetlink in the
 * kernel, a sandbox, qemu-user). Valid until the thread's next call. */
ACCESSCTL_API const char *accessctl_installer_error(void);

/* 1 when the "inet fw4" table is loaded, 0 when not, -1 without the nftables installer. */
ACCESSCTL_API int accessctl_fw4_loaded(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(struct access_rule) == 146, "access_rule is a fixed 146-byte record");
#else
_Static_assert(sizeof(struct access_rule) == 146, "access_rule is a fixed 146-byte record");
#endif

#endif
