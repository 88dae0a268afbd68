# Stand-in for OpenWrt's package.mk (scripts/check-openwrt): the install macros are plain
# commands, and BuildPackage records each package and gives it two targets:
#   stage/NAME   runs Package/NAME/install into STAGE_ROOT
#   info         prints, per package: "package NAME", "depends NAME ...", "conffiles NAME ..."
# Build/InstallDev runs into STAGE_DEV (target installdev). PKG_BUILD_DIR is the source
# tree (STAGE_SOURCE), PKG_INSTALL_DIR the build installed with the prefix /usr.
INSTALL_DIR:=install -d -m0755
INSTALL_BIN:=install -m0755
INSTALL_DATA:=install -m0644
INSTALL_CONF:=install -m0600
CP:=cp -fpR
LN:=ln -sf
PKG_BUILD_DIR:=$(STAGE_SOURCE)
PKG_INSTALL_DIR:=$(STAGE_INSTALL)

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

.PHONY: info installdev
info:
	@$(foreach p,$(PACKAGES),echo 'package $(p)'; echo 'depends $(p) $(DEPENDS/$(p))'; echo 'conffiles $(p) $(CONFFILES/$(p))';)

installdev:
	$(call Build/InstallDev,$(STAGE_DEV))
