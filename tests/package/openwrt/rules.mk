# Stand-in for OpenWrt's rules.mk (scripts/check-openwrt): only what the package Makefiles
# here use.
INCLUDE_DIR:=$(TOPDIR)/include
