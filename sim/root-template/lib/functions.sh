# Simulated router: the part of OpenWrt's shell library the system uses.
include() {
    for _f in "$1"/*.sh; do
        # shellcheck disable=SC1090 # the libraries of a directory, as OpenWrt's include
        [ -f "$_f" ] && . "$_f"
    done
}
