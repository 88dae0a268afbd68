# Simulated router: the part of OpenWrt's shell library the system uses.
include() {
    for _f in "$1"/*.sh; do
        [ -f "$_f" ] && . "$_f"
    done
}
