# Stand-in for OpenWrt's rules.mk (scripts/check-openwrt): only what the package Makefiles
# here use. BUILD_DIR and DL_DIR are the staging run's (STAGE_BUILD, STAGE_DL).
INCLUDE_DIR:=$(TOPDIR)/include
BUILD_DIR:=$(STAGE_BUILD)
DL_DIR:=$(STAGE_DL)
