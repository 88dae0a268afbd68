# Stand-in for OpenWrt's package.mk (scripts/check-openwrt): the install macros are plain
# commands, and BuildPackage records each package and gives it two targets:
#   stage/NAME   runs Package/NAME/install into STAGE_ROOT
#   info         prints, per package: "package NAME", "depends NAME ...", "conffiles NAME ...",
#                and for a Makefile with an upstream archive "source FILE SHA256"
# Build/InstallDev runs into STAGE_DEV (target installdev). Without PKG_SOURCE (this
# repository's own packages) PKG_BUILD_DIR is the source tree (STAGE_SOURCE) and
# PKG_INSTALL_DIR the build installed with the prefix /usr (STAGE_INSTALL). With it, target
# build does what OpenWrt's defaults do for an autotools package: check the archive in
# DL_DIR against PKG_HASH, unpack it into PKG_BUILD_DIR, apply patches/ in order (-p1), run
# autoreconf (PKG_FIXUP), configure, make and install into PKG_INSTALL_DIR.
INSTALL_DIR:=install -d -m0755
INSTALL_BIN:=install -m0755
INSTALL_DATA:=install -m0644
INSTALL_CONF:=install -m0600
CP:=cp -fpR
LN:=ln -sf
ifeq ($(PKG_SOURCE),)
PKG_BUILD_DIR:=$(STAGE_SOURCE)
PKG_INSTALL_DIR:=$(STAGE_INSTALL)
else
PKG_BUILD_DIR?=$(BUILD_DIR)/$(PKG_NAME)-$(PKG_VERSION)
PKG_INSTALL_DIR:=$(PKG_BUILD_DIR)/ipkg-install
endif
# A cross build (STAGE_HOST: the target's triplet, STAGE_CFLAGS its flags) as OpenWrt's
# target build passes them.
CONFIGURE_ARGS:=--prefix=/usr --sysconfdir=/etc --localstatedir=/var $(if $(STAGE_HOST),--host=$(STAGE_HOST))
CONFIGURE_VARS:=$(if $(STAGE_HOST),CC=$(STAGE_HOST)-gcc CFLAGS="$(STAGE_CFLAGS)")

define Package/Default
  TITLE:=
  SECTION:=
  CATEGORY:=
  SUBMENU:=
  DEPENDS:=
  URL:=
endef

PACKAGES:=

define BuildPackage
  $(eval $(Package/Default))
  $(eval $(Package/$(1)))
  $(foreach field,TITLE SECTION CATEGORY,$(if $($(field)),,$(error Package/$(1) has no $(field))))
  PACKAGES+=$(1)
  DEPENDS/$(1):=$(strip $(DEPENDS))
  CONFFILES/$(1):=$(strip $(Package/$(1)/conffiles))
  $$(if $$(Package/$(1)/install),,$$(error Package/$(1) has no install recipe))
  stage/$(1):
	$$(call Package/$(1)/install,$$(STAGE_ROOT))
endef

.PHONY: info installdev build
info:
	@$(foreach p,$(PACKAGES),echo 'package $(p)'; echo 'depends $(p) $(DEPENDS/$(p))'; echo 'conffiles $(p) $(CONFFILES/$(p))';)
	@$(if $(PKG_SOURCE),echo 'source $(PKG_SOURCE) $(PKG_HASH)')

build:
ifneq ($(PKG_SOURCE),)
	echo "$(PKG_HASH)  $(DL_DIR)/$(PKG_SOURCE)" | sha256sum -c --status || \
		{ echo "$(PKG_SOURCE): its sha256 is not PKG_HASH" >&2; exit 1; }
	rm -rf $(PKG_BUILD_DIR)
	mkdir -p $(BUILD_DIR)
	tar -xzf $(DL_DIR)/$(PKG_SOURCE) -C $(BUILD_DIR)
	for p in $(sort $(wildcard $(CURDIR)/patches/*.patch)); do \
		patch -d $(PKG_BUILD_DIR) -p1 -s --no-backup-if-mismatch <$$p || exit 1; done
	$(if $(filter autoreconf,$(PKG_FIXUP)),cd $(PKG_BUILD_DIR) && autoreconf -fi >/dev/null 2>&1)
	cd $(PKG_BUILD_DIR) && $(CONFIGURE_VARS) ./configure $(CONFIGURE_ARGS) >configure.log 2>&1 || \
		{ cat configure.log >&2; exit 1; }
	{ $(MAKE) -s -C $(PKG_BUILD_DIR) && $(MAKE) -s -C $(PKG_BUILD_DIR) DESTDIR=$(PKG_INSTALL_DIR) install; } \
		>$(PKG_BUILD_DIR)/build.log 2>&1 || { cat $(PKG_BUILD_DIR)/build.log >&2; exit 1; }
endif

installdev:
	$(call Build/InstallDev,$(STAGE_DEV))
