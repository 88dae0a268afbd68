// Internals of the UCI store shared by its source files. Not installed.
#ifndef TQ_UCI_INTERNAL_HPP
#define TQ_UCI_INTERNAL_HPP

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "tqcancel.hpp"
#include "tqowner.hpp"
#include "uci.h"

namespace tquci {

// ---- Root seam (the store cannot link libtqutil: libtqutil links the store) ----------
std::string root_path(std::string_view device_path);

// ---- C structures ---------------------------------------------------------------------
void list_init(uci_list *head);
void list_add_tail(uci_list *head, uci_list *node);
void list_unlink(uci_list *node);
// malloc'ed copy; throws std::bad_alloc when memory runs out.
char *dup_text(std::string_view text);

uci_package *package_new(uci_context *ctx, std::string_view name);
void package_free(uci_package *p);
// Appends a section; name empty means anonymous (a cfgNNHHHH name is made).
uci_section *section_new(uci_package *p, std::string_view type, std::string_view name);
void section_free(uci_section *s);
void option_free(uci_option *o);

uci_section *find_section(uci_package *p, std::string_view name);
uci_option *find_option(uci_section *s, std::string_view name);
// index-th section of the type; negative counts from the end. NULL when none.
uci_section *find_typed_section(uci_package *p, std::string_view type, int index);
int count_typed_sections(uci_package *p, std::string_view type);
// Position of s among the sections of its type.
int typed_index(uci_section *s);
// Name that uci add / the loader give the n-th section of a type.
std::string generated_name(int counter, std::string_view type);

// Option edits (no change recording). Throw std::bad_alloc only.
void option_set_string(uci_section *s, std::string_view name, std::string_view value);
void option_add_item(uci_section *s, std::string_view name, std::string_view value);
// Removes the items equal to value (a plain option equal to it goes too). True when the
// option was deleted; an emptied list stays, with no items.
bool option_del_item(uci_option *o, std::string_view value);
// Values of an option: one for a plain option, the items of a list.
std::vector<std::string_view> option_values(const uci_option *o);

// ---- Names ----------------------------------------------------------------------------
bool valid_name(std::string_view name);     // option and section names: [A-Za-z0-9_]+
bool valid_package(std::string_view name);  // [A-Za-z0-9_-]+
bool valid_type(std::string_view type);     // printable ASCII, no blank
// "@type[i]" -> type, index. False when malformed.
bool parse_extended(std::string_view text, std::string &type, int &index);

// ---- File layout ----------------------------------------------------------------------
struct ParseError {
    std::string reason;
    int line = 0;
    int byte = 0;
};
// Reads a package file's text into p. Strict: the first bad statement fails the whole
// text; otherwise bad statements are skipped.
bool parse_file(uci_package *p, std::string_view text, bool strict, ParseError &err);
// A value as OpenWrt writes it: in single quotes, ' as '\''.
void append_quoted(std::string &out, std::string_view value);
// Statements of words as the file layout reads them (quotes, backslashes, ';', '#'): the
// commands of `uci batch`. False at the first malformed one (out holds those before it).
bool split_statements(std::string_view text, std::vector<std::vector<std::string>> &out);
// The package in export layout.
void export_package(std::string &out, uci_package *p, bool header, bool anonymous_names);

// ---- Changes --------------------------------------------------------------------------
// The change-file commands, with their line prefixes: Set (none), Remove '-', Rename '@',
// ListAdd '|', ListDel '~', AddSection '+' (an anonymous section), Reorder '^'.
enum class Cmd { Set, Remove, Rename, ListAdd, ListDel, AddSection, Reorder };
struct Change {
    Cmd cmd = Cmd::Set;
    std::string section;
    std::string option;  // empty: the change is about the section
    std::string value;
    bool has_value = false;  // a Remove with a value removes the list item at that index
};
void format_change(std::string &out, std::string_view package, const Change &c);
// Reads a change file; malformed entries are skipped.
std::vector<Change> parse_changes(std::string_view package, std::string_view text);
// Applies one change to the package. UCI_OK, or the reason it does not apply.
int apply_change(uci_package *p, const Change &c);

// Writes p as the file <confdir>/<name> (import), under the package's lock.
int write_package(uci_context *ctx, uci_package *p);
// Bytes at the start of the package's change file (save dir, its text changes) that its
// file already holds.
std::size_t committed_change_bytes(uci_context *ctx, std::string_view package,
                                   std::string_view changes);
// Where a package's staged changes are read from, in order: the search directories
// (uci -p) that are not the save directory, then the save directory.
std::vector<std::string> change_dirs(uci_context *ctx);

// ---- the store's files (files.cc) ------------------------------------------------------

using Fd = tq::UniqueFd;

// ENOENT -> UCI_ERR_NOTFOUND, other failures -> UCI_ERR_IO.
int read_file(const std::string &path, std::string &out);
// The directory and its missing parents (these 0755).
bool make_dirs(const std::string &dir, mode_t mode);
std::string dirname_of(const std::string &path);
// The package's change file in dir.
std::string delta_path(uci_context *ctx, std::string_view dir, std::string_view package);
// The note a commit leaves before its rename (see files.cc), and its text.
std::string commit_note_path(uci_context *ctx, std::string_view package);
std::string commit_note(std::string_view package_text, std::string_view changes,
                        unsigned long long change_inode);
// Inode of the package's change file in the save dir; 0 when there is none.
unsigned long long change_file_inode(uci_context *ctx, std::string_view package);
// Bytes at the start of the change file (changes) that the package file (text) already
// holds: only while both are the files the note names.
std::size_t changes_done(uci_context *ctx, std::string_view package, std::string_view text,
                         std::string_view changes);
// Under the exclusive lock: a note left by a killed commit is resolved.
int settle_commit_note(uci_context *ctx, std::string_view package);
// Removes the files in dir named prefix and six characters (a killed writer's temporaries).
void remove_stray_temporaries(const std::string &dir, const std::string &prefix);

// flock on the package's lock file in the save dir: shared while reading file and
// changes, exclusive while appending a change or committing.
class PackageLock {
  public:
    PackageLock() = default;
    PackageLock(const PackageLock &) = delete;
    PackageLock &operator=(const PackageLock &) = delete;

    // create: make the save dir when missing (writers); readers skip locking without it.
    // exclusive: makes the save dir when missing (writers); readers skip locking without it.
    int acquire(uci_context *ctx, std::string_view package, bool exclusive);

  private:
    // A thread cancelled while holding the lock would keep its descriptor (no unwinding
    // on musl) and so the lock forever: cancellation waits until the lock is dropped
    // (members go in reverse order, the descriptor first).
    tq::CancelGuard no_cancel_;
    Fd fd_;  // closing drops the lock
};

// Per package: what it was loaded from.
struct PackageState {
    std::string load_name;  // the name or path given to uci_load
    bool by_path = false;   // loaded from a path: no change files
};
inline PackageState &pstate(uci_package *p) {
    return *static_cast<PackageState *>(p->priv);
}

// ---- Context state --------------------------------------------------------------------
struct ContextState {
    std::vector<std::string> delta_dirs;  // read-only change dirs (uci -p)
    ParseError parse_error;
    std::string error_file;
};
ContextState &state(uci_context *ctx);
int set_error(uci_context *ctx, int err);

}  // namespace tquci

#endif
