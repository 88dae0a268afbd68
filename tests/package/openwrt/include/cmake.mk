# Stand-in for OpenWrt's cmake.mk (scripts/check-openwrt): the build itself is this
# repository's CMake build, installed with the prefix /usr into STAGE_INSTALL.
CMAKE_OPTIONS:=
