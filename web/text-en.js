// English: "key text" a line; the keys of text-cn.js.
export default `
n.overview Overview
n.internet Internet
n.lan Local network
n.wireless Wireless
n.clients Clients
n.mode Mode
page.mode Operating mode
n.firmware Firmware
n.system System
n.logout Log out
n.label Pages
skip Skip to content
title {0} – Router
lg.title Log in
lg.setup Set up
lg.welcome Welcome
lg.choose Choose the password that protects this router's settings; you log in with it here.
lg.newpwd New administrator password
lg.again Repeat the password
lg.rule At least {0} characters.
lg.differ The two passwords differ.
lg.set Set password
lg.pwd Password
lg.language Language
pw {0} Strength: {1}.
pw.0 weak
pw.1 fair
pw.2 strong
working Working…
retry Try again
cancel Cancel
q {0}?
continue Continue
lv.title Leave this page?
lv.text What you typed here is not saved yet.
lv.yes Leave
rs.title The router is restarting
rs.label Restarting
rs.wait Waiting for the router to answer again…
rs.away The router is away; this page goes on once it answers.
cf.kept The router answers at this address and keeps the change.
rb Apply without rollback
rb.go Applied. This page now opens the new address; unless it gets there within {0} s, the router undoes the change.
rb.open Open the new address
rb.check Applied. Unless this page still reaches the router, the router undoes the change within {0} s.
rb.ok Applied and confirmed: the router keeps the change.
rb.lost This page lost the router, which undoes the change by itself. Reconnect, then reload this page.
saved Saved.
save Save
state State
device Device
version Version
address Address
lanip LAN address
ip IP address
mask Netmask
gw Gateway
dns DNS server
dns2 Second DNS server (optional)
memory Memory
load Load
key Key (password)
keep Keep the settings
block Block
unblock Unblock
join Join
join.x Join {0}
forget Forget
yes yes
no no
on on
off off
none –
m.router Router
m.ap Access point
m.relay Relay
m.wds WDS bridge
ghz {0} GHz
o.router This router
o.now Now
o.uptime Uptime
o.time Local time
o.clients {0} wireless, {1} wired
o.mem {0} of {1} MiB in use
o.wan WAN port
o.aslan used as a LAN port
o.memuse Memory in use
o.last {0}, last {1} samples
o.model Model
o.mac MAC address
o.ssid Wireless network
o.sn Serial number
o.owner Owner
o.type Product
i.dhcp Automatic (DHCP)
i.static Static address
i.pppoe PPPoE (user name and password)
i.conn Connection
i.dnss DNS servers
i.cable Cable in the WAN port
i.title Internet connection
i.type Connection type
i.nmhint Empty means 255.255.255.0.
i.user User name
i.detect Detect
i.save Save connection
i.ppp The router logs in to the provider (up to 15 s)…
i.restart Saved. The internet connection restarts now.
i.offers The upstream network offers: {0}. Check the form and save.
i.found The router detected “{0}”.
i.unknown The router could not tell the connection type.
i.towan Use it as the internet port again
i.tolan Use it as a LAN port
i.towan.t The port connects to the internet again; move a computer on it to another port.
i.tolan.t The router then has no wired internet; unplug the internet cable first.
i.port Change the WAN port
i.islan The WAN port is used as a LAN port.
i.iswan The WAN port connects to the internet.
i.dauto Automatic (from the provider)
i.downn The router's own resolver
i.dman Manual servers
i.dmode DNS mode
i.rebind Refuse answers that point into the local network (rebind protection)
i.force Send every client's DNS queries to the router
i.dsave Save DNS
i.usb USB tethering
i.use Use for the internet
i.tset Tethering is set up. The connection starts in a moment.
i.tstop Stop tethering
i.tstopped Tethering stopped.
i.tup connected, {0}
i.tdown not connected
l.addr Router address
l.hint Devices on the local network reach the router here.
l.restart The router restarts its network with the address {0}. Devices get new addresses; then open {1}.
l.now Current
l.proto Protocol
l.title Change the address
w.psk2 WPA2 personal
w.mixed WPA/WPA2 personal
w.sae WPA3 personal
w.saemixed WPA2/WPA3 personal
w.open None (open network)
w.ch Channel
w.auto Automatic
w.width Speed (channel width)
w.bydriver Driver default
w.power Transmit power (dBm)
w.range 0 to {0}.
w.save Save radio
w.noap This radio has no access point to set its channel through.
w.radio Radio {0}
w.name Name
w.country Country
w.nocountry not set (the driver's default)
w.up Switched on
w.ssid Network name (SSID)
w.bytes 1 to 32 bytes.
w.enc Encryption
w.apsave Save access point
w.aprestart Saved. The wireless network restarts; reconnect if you use it.
w.ap Access point on {0}
w.bars signal {0} of 4 ({1} dBm)
w.inrange Networks in range
w.scan Scan for networks
w.usesaved Saved network: leave empty to use the saved key.
w.id Identity
w.remember Remember this network
w.joining Joining… (up to 20 s)
w.joined Connected to {0}.
w.joinedip Connected to {0}. The router's address is now {1}.
w.hidden (hidden network)
w.net channel {0}, {1}
w.netsaved channel {0}, {1}, saved
w.isopen open
w.n {0} networks in range.
w.n0 No networks in range.
w.rep Repeater
w.upstream Upstream network
w.conn Connected
w.connto yes, to {0} ({1})
w.repoff Switch the repeater off
w.repon Switch the repeater on
w.isoff The repeater is off.
w.ison The repeater is on.
w.joinnet Join a network
w.forget.x Forget {0}
w.forget.t The router no longer joins “{0}” by itself.
w.forgot {0} is forgotten.
w.nosaved No saved networks.
w.saved Saved networks
c.blocked Blocked devices
c.devices Devices
c.noname (no name)
c.isblocked {0} is blocked.
c.unblocked {0} is no longer blocked.
c.q Block this device?
c.mine This is your device: blocked, it loses the router and this page.
c.this {0} (this device)
c.is blocked
c.none No devices.
c.gone {0} (not on the network)
c.noblock No device is blocked.
c.x {0} {1} ({2})
m.router.t The router links the local network to the internet through its WAN port, with its own DHCP server and firewall.
m.router.r You reach the router at its LAN address as before.
m.ap.t The router becomes an access point of your main router: it takes an address from it and stops routing, DHCP and firewall. Connect its WAN port to the main router first.
m.ap.r Then open the address your main router gives it (see its client list).
m.relay.t The router joins a wireless network and passes it on; clients get addresses upstream.
m.up.r Then find the router's address in the upstream router's client list.
m.wds.t The router joins a WDS wireless network and bridges it with its own; clients get addresses upstream.
m.open Open {0} once your device has reconnected.
m.current {0} (current)
m.to Switch to {0} mode
m.switch Switch
m.done Switched to {0} mode. The network restarts now.
m.choose Choose a network for {0} mode
m.hw Hardware switch
m.when When the switch is on
m.vpn Connect the OpenVPN client
m.wg Connect the WireGuard client
m.nothing Nothing
m.works The router works in {0} mode.
f.flash Flash this image
f.q Flash the firmware?
f.t The router writes the new firmware and restarts. This takes minutes: do not switch it off.
f.tforget The router writes the new firmware, forgets its settings and restarts. This takes minutes: do not switch it off.
f.yes Flash
f.writing The router writes the new firmware. Do not switch it off.
f.ready Ready to flash
f.unlisted not listed on the firmware server
f.md5 Checksum (MD5)
f.checking Checking the image…
f.fits The image fits this router.
f.dl Downloading… {0} %
f.check Check for new firmware
f.noserver The firmware server could not be reached.
f.current The firmware is up to date.
f.new Version {0} is available.
f.download Download
f.now Upgrade now
f.now.t The router downloads and writes the new firmware, then restarts. Do not switch it off.
f.upgrade Upgrade
f.only Only download
f.image Firmware image
f.pc {0} %
f.upload Upload
f.upcheck Upload and check
f.auto Install new firmware automatically
f.at At
f.daily The router looks for new firmware every day at this time.
f.reset Reset to factory settings
f.reset.t Every setting is erased, the password too, and the router restarts to be set up again.
f.reset.yes Reset
f.erasing The router erases its settings and restarts.
f.installed Installed
f.newest Newest known
f.unchecked not checked yet
f.online Online
f.upimage Upload an image
f.where An image for this model, from the maker's download page.
f.autotitle Automatic upgrade
f.factory Factory reset
f.erases Erases all settings.
s.old Current password
s.new New password
s.again Repeat the new password
s.change Change password
s.changed The password is changed.
s.admin Administrator password
s.ownername Owner's name
s.max At most 64 characters.
s.ctrl No control characters.
s.tz Time zone
s.autotz Set the time zone automatically
s.time Time
s.rtime Router's time
s.unset not set
s.langhint For these pages and the router's other interfaces.
s.inuse In use
s.factory Factory
s.thisdev This device
s.unknown unknown
s.wanmac The WAN now uses {0}.
s.mine Use this device's MAC address
s.back Use the factory MAC address
s.other Other MAC address
s.machint Six pairs of hexadecimal digits, the first one even.
s.usemac Use this MAC address
s.mac MAC address of the WAN
s.why Some providers accept only the MAC address they first saw.
s.cloud Connect the router to the maker's cloud service
s.cloudt Cloud
s.reboot Restart the router
s.reboot.t Every connection drops for about a minute.
s.rebooting The router restarts; this takes about a minute.
s.restart Restart
s.reach Is the internet reachable?
s.reachable The internet is reachable.
s.unreachable The internet is not reachable.
s.pub Public address
s.noinet No internet connection.
s.seen The router is seen on the internet as {0}.
s.usb USB storage
s.nousb No USB or SD storage is mounted.
s.mounted Mounted at
s.size Size
s.used Used
s.free Free
s.mib {0} MiB
s.usedmib {0} MiB ({1} %)
s.file File on the router
s.nofile The router sent no file for this name.
s.savefile Save {0}
s.ready Ready:
s.diag Diagnostics
s.dlfile Download a file
s.noapps No plug-ins are installed.
s.apps Plug-ins
a.out Your session has ended. Log in again.
a.host The router answers only under its own address, such as http://192.0.2.1/, not another name.
a.cookie Your browser refuses cookies: allow them for the router's address, then try again.
a.noapi This router's firmware does not offer this function.
a.fail The router failed inside. Try again; if this persists, restart the router.
a.busy The router is busy with other slow requests. Try again in a moment.
a.value The router refused a value: too long, or with characters it does not take.
a.offline The router does not answer. Check the connection and try again.
a.http The router's answer could not be read. Try again.
a.other The router refused (code {0}).
a.othermsg The router refused (code {0}: {1}).
a.pwset An administrator password is already set. Log in with it.
a.nopw No administrator password is set yet. Choose one first.
a.short The password must be at least 5 characters long.
a.shortlogin The password is wrong: it has fewer than 5 characters.
a.factorypw This is the router's factory password: choose another one.
a.pw Enter a password.
a.oldpw Enter the current password.
a.newpw Enter the new password.
a.oldwrong The current password is wrong.
a.wrong The password is wrong.
a.attempts Too many wrong passwords from this device: the router refuses more for a while. Try again in a minute.
a.store The router could not store the setting. Try again.
a.tz Choose a time zone.
a.tzbad The router does not know this time zone.
a.lang Choose a language.
a.langbad The language must be given by two letters.
a.langsoon The language was just changed. Log in to change it again now, or wait a minute.
a.lack The request lacked a value the router needs.
a.owner Enter the owner's name.
a.sw Choose what the switch does.
a.read The router could not read its settings. Try again.
a.vpn The VPN profile or server this function needs is not set up.
a.nosw This router has no hardware switch.
a.mac Enter a MAC address.
a.macfmt A MAC address is six pairs of hexadecimal digits with colons, such as 02:11:22:33:44:55.
a.maceven The first pair must be even (no multicast address).
a.macbad This MAC address cannot be used.
a.lan The local network is not up yet. Try again in a moment.
a.ip Enter an address.
a.ipfmt The address must be four numbers from 0 to 255 separated by dots.
a.file Name the file to download.
a.mounts The router could not read its list of storage devices.
a.mode The router does not know this mode.
a.noap This router model has no access-point mode.
a.noaddr The router got no address upstream: check the cable in the WAN port.
a.cable No cable is in the WAN (internet) port.
a.mem The router ran out of memory. Try again.
a.upload The image did not arrive. Choose the file again and upload it.
a.space The router could not store the image (not enough space?).
a.noimage There is no image on the router. Upload or download one first.
a.large The image is larger than the router's flash.
a.md5 The image's checksum matches no firmware of this router: damaged, or for another model.
a.model This image is not meant for this router.
a.keep Say whether the settings are kept.
a.flashmem Not enough free memory to flash now. Restart the router and try again.
a.dling A download is already running.
a.dlupload A firmware download is running. Upload the image once it has ended.
a.nonew There is no newer firmware.
a.dlfail The router could not start the download.
a.autoup Say whether automatic updates are on.
a.power Enter a transmit power.
a.powernum The transmit power must be a whole number.
a.powerrange The transmit power must lie between 0 and 20 dBm.
a.radio The router does not know this radio.
a.iw The radio did not take the new power.
a.ssid Enter the network name (SSID).
a.onoff Say whether it is switched on or off.
a.ap The router does not know this access point.
a.same The access point already was in that state.
a.chkept Saved, except the channel: while the repeater is connected, it follows the upstream network.
a.ssidlen The network name must have 1 to 32 characters.
a.encbad Choose a known encryption.
a.ch The radio does not offer this channel.
a.ht The radio does not offer this speed.
a.keylen A WPA key has 8 to 63 characters, or 64 hexadecimal digits.
a.key Enter the key (password) of the network.
a.enc Choose an encryption.
a.chan Choose a channel.
a.speed Choose a speed.
a.ssidap This network name is not one of the router's access points.
a.join The router could not join this network.
a.nochan No channel was found for this network: scan again.
a.bssid The network's BSSID is missing: scan again and pick it from the list.
a.dev Choose a radio.
a.range The network is not in range.
a.otherenc The network uses another encryption.
a.wpa The network refused the log-in (identity or password wrong).
a.wrongkey The key (password) of the network is wrong.
a.timeout The network did not answer in time.
a.norep The repeater is not set up: join a network first.
a.repoff The repeater is not connected.
a.notrep This is not the repeater's network.
a.cpbusy Another change still waits for its confirmation. Try again in a moment.
a.cpwhat The router did not understand which change to prepare.
a.cpsave The router could not save the settings first; nothing was changed.
a.cplost The confirmation did not reach the router: it undoes the change.
a.cplate The confirmation came too late: the router undoes the change.
a.cplan The router takes the confirmation only from its local network.
a.dnsone Choose one DNS mode only.
a.dns Enter at least one DNS server.
a.dnsfmt A DNS server must be an IPv4 address such as 192.0.2.53.
a.bridge The router is in a bridge mode: internet settings do not apply.
a.nowan This router has no WAN interface configured.
a.proto Choose how the router connects to the internet.
a.ppp Enter the PPPoE user name and password.
a.gw The gateway must be an IPv4 address.
a.mask The netmask is not valid (for example 255.255.255.0).
a.protobad The router does not know this connection type.
a.ppplen The PPPoE user name and password may have at most 128 characters.
a.pppno The provider refused the PPPoE user name or password.
a.port Choose how the WAN port is used.
a.unplug Remove the internet cable from the WAN port first.
a.portbad The router does not know this use of the port.
a.notether This router model has no USB tethering.
a.nophone No phone or modem is plugged in for tethering.
a.device Choose a device.
a.devbad The router does not know this device.
`;
