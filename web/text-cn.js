// 简体中文：每行“键 文本”；键同 text-en.js。
export default `
n.overview 概览
n.internet 互联网
n.lan 局域网
n.wireless 无线
n.clients 客户端
n.mode 模式
page.mode 工作模式
n.firmware 固件
n.system 系统
n.logout 退出登录
n.label 页面
skip 跳到正文
title {0} – 路由器
lg.title 登录
lg.setup 设置
lg.welcome 欢迎
lg.choose 请设置保护本路由器设置的密码，以后在此用它登录。
lg.newpwd 新的管理员密码
lg.again 再次输入密码
lg.rule 至少 {0} 个字符。
lg.differ 两次输入的密码不一致。
lg.set 设置密码
lg.pwd 密码
lg.language 语言
pw {0} 强度：{1}。
pw.0 弱
pw.1 中
pw.2 强
working 处理中…
retry 重试
cancel 取消
q {0}？
continue 继续
lv.title 离开此页面？
lv.text 您在此输入的内容尚未保存。
lv.yes 离开
rs.title 路由器正在重启
rs.label 正在重启
rs.wait 正在等待路由器再次响应…
rs.away 路由器暂时无法访问；恢复响应后此页面会继续。
cf.kept 路由器在此地址响应，并保留此更改。
rb 应用但不自动回滚
rb.go 已应用。此页面将打开新地址；若 {0} 秒内未到达，路由器将撤销此更改。
rb.open 打开新地址
rb.check 已应用。若此页面无法再连接路由器，路由器将在 {0} 秒内撤销此更改。
rb.ok 已应用并确认：路由器保留此更改。
rb.lost 此页面与路由器断开，路由器将自行撤销此更改。请重新连接后刷新此页面。
saved 已保存。
save 保存
state 状态
device 设备
version 版本
address 地址
lanip 局域网地址
ip IP 地址
mask 子网掩码
gw 网关
dns DNS 服务器
dns2 第二 DNS 服务器（可选）
memory 内存
load 负载
key 密钥（密码）
keep 保留设置
block 阻止
unblock 解除阻止
join 加入
join.x 加入 {0}
forget 忘记
yes 是
no 否
on 开
off 关
none –
m.router 路由器
m.ap 接入点
m.relay 中继
m.wds WDS 桥接
ghz {0} GHz
o.router 本路由器
o.now 当前
o.uptime 运行时间
o.time 本地时间
o.clients 无线 {0} 台，有线 {1} 台
o.mem 已用 {0} MiB，共 {1} MiB
o.wan WAN 口
o.aslan 用作 LAN 口
o.memuse 内存占用
o.last {0}，最近 {1} 次采样
o.model 型号
o.mac MAC 地址
o.ssid 无线网络
o.sn 序列号
o.owner 所有者
o.type 产品
i.dhcp 自动获取（DHCP）
i.static 静态地址
i.pppoe PPPoE（用户名和密码）
i.conn 连接
i.dnss DNS 服务器
i.cable WAN 口已插网线
i.title 互联网连接
i.type 连接类型
i.nmhint 留空即为 255.255.255.0。
i.user 用户名
i.detect 检测
i.save 保存连接
i.ppp 路由器正在登录运营商网络（最多 15 秒）…
i.restart 已保存。互联网连接正在重启。
i.offers 上级网络提供：{0}。请检查表单后保存。
i.found 路由器检测到“{0}”。
i.unknown 路由器无法判断连接类型。
i.towan 恢复为互联网端口
i.tolan 用作 LAN 口
i.towan.t 此端口将重新连接互联网；请将接在此口的电脑改接其他端口。
i.tolan.t 路由器将不再有有线互联网；请先拔下互联网网线。
i.port 更改 WAN 口用途
i.islan WAN 口正用作 LAN 口。
i.iswan WAN 口用于连接互联网。
i.dauto 自动（由运营商提供）
i.downn 路由器自带的解析器
i.dman 手动指定服务器
i.dmode DNS 模式
i.rebind 拒绝指向局域网的解析结果（DNS 重绑定保护）
i.force 将所有客户端的 DNS 查询转到路由器
i.dsave 保存 DNS
i.usb USB 网络共享
i.use 用于连接互联网
i.tset 网络共享已设置，连接即将建立。
i.tstop 停止网络共享
i.tstopped 网络共享已停止。
i.tup 已连接，{0}
i.tdown 未连接
l.addr 路由器地址
l.hint 局域网内的设备通过此地址访问路由器。
l.restart 路由器正以地址 {0} 重启网络，设备将获得新地址；然后请打开 {1}。
l.now 当前设置
l.proto 协议
l.title 更改地址
w.psk2 WPA2 个人版
w.mixed WPA/WPA2 个人版
w.sae WPA3 个人版
w.saemixed WPA2/WPA3 个人版
w.open 无（开放网络）
w.ch 信道
w.auto 自动
w.width 速率（信道宽度）
w.bydriver 驱动默认值
w.power 发射功率（dBm）
w.range 0 到 {0}。
w.save 保存射频设置
w.noap 此射频没有可用于设置信道的接入点。
w.radio 射频 {0}
w.name 名称
w.country 国家/地区
w.nocountry 未设置（驱动默认值）
w.up 已开启
w.ssid 网络名称（SSID）
w.bytes 1 到 32 个字节。
w.enc 加密方式
w.apsave 保存接入点
w.aprestart 已保存。无线网络正在重启；如您正在使用它，请重新连接。
w.ap {0} 接入点
w.bars 信号 {0}/4（{1} dBm）
w.inrange 附近的网络
w.scan 扫描网络
w.usesaved 已保存的网络：留空则使用已保存的密钥。
w.id 身份
w.remember 记住此网络
w.joining 正在加入…（最多 20 秒）
w.joined 已连接到 {0}。
w.joinedip 已连接到 {0}。路由器的地址现在是 {1}。
w.hidden （隐藏网络）
w.net 信道 {0}，{1}
w.netsaved 信道 {0}，{1}，已保存
w.isopen 开放
w.n 附近有 {0} 个网络。
w.n0 附近没有网络。
w.rep 中继
w.upstream 上级网络
w.conn 已连接
w.connto 是，连接到 {0}（{1}）
w.repoff 关闭中继
w.repon 开启中继
w.isoff 中继已关闭。
w.ison 中继已开启。
w.joinnet 加入网络
w.forget.x 忘记 {0}
w.forget.t 路由器将不再自动加入“{0}”。
w.forgot 已忘记 {0}。
w.nosaved 没有已保存的网络。
w.saved 已保存的网络
c.blocked 已阻止的设备
c.devices 设备
c.noname （无名称）
c.isblocked {0} 已被阻止。
c.unblocked {0} 已解除阻止。
c.q 阻止此设备？
c.mine 这是您正在使用的设备：阻止后，它将无法连接路由器和此页面。
c.this {0}（本设备）
c.is 已阻止
c.none 没有设备。
c.gone {0}（不在网络中）
c.noblock 没有被阻止的设备。
c.x {0} {1}（{2}）
m.router.t 路由器通过 WAN 口把局域网接入互联网，自带 DHCP 服务器和防火墙。
m.router.r 您仍可通过原来的局域网地址访问路由器。
m.ap.t 路由器成为主路由器的接入点：从主路由器取得地址，不再提供路由、DHCP 和防火墙。请先把它的 WAN 口接到主路由器。
m.ap.r 之后请打开主路由器分配给它的地址（见主路由器的客户端列表）。
m.relay.t 路由器加入一个无线网络并转给客户端；客户端从上级网络取得地址。
m.up.r 之后请在上级路由器的客户端列表中查找本路由器的地址。
m.wds.t 路由器加入一个 WDS 无线网络并与自己的网络桥接；客户端从上级网络取得地址。
m.open 设备重新连接后，请打开 {0}。
m.current {0}（当前）
m.to 切换到{0}模式
m.switch 切换
m.done 已切换到{0}模式。网络正在重启。
m.choose 为{0}模式选择网络
m.hw 硬件开关
m.when 开关打开时
m.vpn 连接 OpenVPN 客户端
m.wg 连接 WireGuard 客户端
m.nothing 无操作
m.works 路由器当前工作在{0}模式。
f.flash 刷写此固件
f.q 刷写固件？
f.t 路由器将写入新固件并重启。需要几分钟：请勿断电。
f.tforget 路由器将写入新固件、清除设置并重启。需要几分钟：请勿断电。
f.yes 刷写
f.writing 路由器正在写入新固件。请勿断电。
f.ready 可以刷写
f.unlisted 固件服务器上未列出
f.md5 校验和（MD5）
f.checking 正在检查固件…
f.fits 此固件适用于本路由器。
f.dl 正在下载… {0} %
f.check 检查新固件
f.noserver 无法连接固件服务器。
f.current 固件已是最新版本。
f.new 有新版本 {0} 可用。
f.download 下载
f.now 立即升级
f.now.t 路由器将下载并写入新固件，然后重启。请勿断电。
f.upgrade 升级
f.only 仅下载
f.image 固件文件
f.pc {0} %
f.upload 上传
f.upcheck 上传并检查
f.auto 自动安装新固件
f.at 时间
f.daily 路由器每天在此时间检查新固件。
f.reset 恢复出厂设置
f.reset.t 所有设置（包括密码）都将被清除，路由器重启后需重新设置。
f.reset.yes 恢复
f.erasing 路由器正在清除设置并重启。
f.installed 已安装
f.newest 已知最新版本
f.unchecked 尚未检查
f.online 在线升级
f.upimage 上传固件
f.where 适用于本型号的固件，可从厂商下载页面获取。
f.autotitle 自动升级
f.factory 恢复出厂
f.erases 清除所有设置。
s.old 当前密码
s.new 新密码
s.again 再次输入新密码
s.change 修改密码
s.changed 密码已修改。
s.admin 管理员密码
s.ownername 所有者名称
s.max 最多 64 个字符。
s.ctrl 不能包含控制字符。
s.tz 时区
s.autotz 自动设置时区
s.time 时间
s.rtime 路由器时间
s.unset 未设置
s.langhint 用于这些页面和路由器的其他界面。
s.inuse 当前使用
s.factory 出厂
s.thisdev 本设备
s.unknown 未知
s.wanmac WAN 现在使用 {0}。
s.mine 使用本设备的 MAC 地址
s.back 使用出厂 MAC 地址
s.other 其他 MAC 地址
s.machint 六组十六进制数字，第一组须为偶数。
s.usemac 使用此 MAC 地址
s.mac WAN 的 MAC 地址
s.why 有些运营商只接受其最初识别的 MAC 地址。
s.cloud 将路由器连接到厂商的云服务
s.cloudt 云服务
s.reboot 重启路由器
s.reboot.t 所有连接将中断约一分钟。
s.rebooting 路由器正在重启，大约需要一分钟。
s.restart 重启
s.reach 能否访问互联网？
s.reachable 可以访问互联网。
s.unreachable 无法访问互联网。
s.pub 公网地址
s.noinet 没有互联网连接。
s.seen 路由器在互联网上的地址是 {0}。
s.usb USB 存储
s.nousb 没有挂载 USB 或 SD 存储设备。
s.mounted 挂载位置
s.size 容量
s.used 已用
s.free 可用
s.mib {0} MiB
s.usedmib {0} MiB（{1} %）
s.file 路由器上的文件
s.nofile 路由器没有发送此名称的文件。
s.savefile 保存 {0}
s.ready 就绪：
s.diag 诊断
s.dlfile 下载文件
s.noapps 没有安装插件。
s.apps 插件
a.out 您的会话已结束，请重新登录。
a.host 路由器只响应自身地址（例如 http://192.0.2.1/），不响应其他名称。
a.cookie 您的浏览器拒绝了 Cookie：请允许路由器地址使用 Cookie，然后重试。
a.noapi 此路由器的固件不提供此功能。
a.fail 路由器内部出错。请重试；如果一直出错，请重启路由器。
a.busy 路由器正忙于其他耗时请求。请稍后重试。
a.value 路由器拒绝了某个值：太长，或含有不接受的字符。
a.offline 路由器没有响应。请检查连接后重试。
a.http 无法读取路由器的响应。请重试。
a.other 路由器拒绝了请求（代码 {0}）。
a.othermsg 路由器拒绝了请求（代码 {0}：{1}）。
a.pwset 已设置管理员密码。请用它登录。
a.nopw 尚未设置管理员密码。请先设置一个。
a.short 密码至少需要 5 个字符。
a.shortlogin 密码错误：少于 5 个字符。
a.factorypw 这是路由器的出厂密码：请另选一个。
a.pw 请输入密码。
a.oldpw 请输入当前密码。
a.newpw 请输入新密码。
a.oldwrong 当前密码错误。
a.wrong 密码错误。
a.attempts 此设备输错密码次数过多，路由器暂时拒绝尝试。请一分钟后重试。
a.store 路由器无法保存此设置。请重试。
a.tz 请选择时区。
a.tzbad 路由器不认识此时区。
a.lang 请选择语言。
a.langbad 语言须用两个字母表示。
a.langsoon 语言刚刚更改过。请登录后再改，或等待一分钟。
a.lack 请求缺少路由器需要的值。
a.owner 请输入所有者名称。
a.sw 请选择开关的功能。
a.read 路由器无法读取其设置。请重试。
a.vpn 此功能所需的 VPN 配置或服务器尚未设置。
a.nosw 此路由器没有硬件开关。
a.mac 请输入 MAC 地址。
a.macfmt MAC 地址为六组以冒号分隔的十六进制数字，例如 02:11:22:33:44:55。
a.maceven 第一组须为偶数（不能是组播地址）。
a.macbad 不能使用此 MAC 地址。
a.lan 局域网尚未就绪。请稍后重试。
a.ip 请输入地址。
a.ipfmt 地址须为以点分隔的四个 0 到 255 之间的数字。
a.file 请输入要下载的文件名。
a.mounts 路由器无法读取其存储设备列表。
a.mode 路由器不认识此模式。
a.noap 此路由器型号没有接入点模式。
a.noaddr 路由器未从上级网络获得地址：请检查 WAN 口的网线。
a.cable WAN（互联网）口未插网线。
a.mem 路由器内存不足。请重试。
a.upload 固件未上传成功。请重新选择文件并上传。
a.space 路由器无法保存固件（空间不足？）。
a.noimage 路由器上没有固件。请先上传或下载。
a.large 固件大于路由器的闪存。
a.md5 固件校验和与本路由器的固件都不符：可能已损坏，或属于其他型号。
a.model 此固件不适用于本路由器。
a.keep 请说明是否保留设置。
a.flashmem 当前可用内存不足，无法刷写。请重启路由器后重试。
a.dling 已有下载正在进行。
a.dlupload 固件正在下载。请在下载结束后再上传。
a.nonew 没有更新的固件。
a.dlfail 路由器无法开始下载。
a.autoup 请说明是否开启自动更新。
a.power 请输入发射功率。
a.powernum 发射功率须为整数。
a.powerrange 发射功率须在 0 到 20 dBm 之间。
a.radio 路由器不认识此射频。
a.iw 射频未接受新的功率。
a.ssid 请输入网络名称（SSID）。
a.onoff 请说明是开启还是关闭。
a.ap 路由器不认识此接入点。
a.same 此接入点已处于该状态。
a.chkept 已保存，信道除外：中继连接时信道跟随上级网络。
a.ssidlen 网络名称须为 1 到 32 个字符。
a.encbad 请选择已知的加密方式。
a.ch 此射频不支持该信道。
a.ht 此射频不支持该速率。
a.keylen WPA 密钥须为 8 到 63 个字符（或正好 64 位十六进制数字）。
a.key 请输入网络的密钥（密码）。
a.enc 请选择加密方式。
a.chan 请选择信道。
a.speed 请选择速率。
a.ssidap 此网络名称不是路由器的接入点。
a.join 路由器无法加入此网络。
a.nochan 未找到此网络的信道：请重新扫描。
a.bssid 缺少网络的 BSSID：请重新扫描并从列表中选择。
a.dev 请选择射频。
a.range 此网络不在范围内。
a.otherenc 此网络使用其他加密方式。
a.wpa 网络拒绝登录（身份或密码错误）。
a.wrongkey 网络的密钥（密码）错误。
a.timeout 网络未及时响应。
a.norep 中继尚未设置：请先加入一个网络。
a.repoff 中继未连接。
a.notrep 这不是中继的网络。
a.cpbusy 另一项更改仍在等待确认。请稍后重试。
a.cpwhat 路由器不明白要准备哪项更改。
a.cpsave 路由器无法先保存设置；未做任何更改。
a.cplost 确认未送达路由器：路由器将撤销此更改。
a.cplate 确认来得太晚：路由器将撤销此更改。
a.cplan 路由器只接受来自其局域网的确认。
a.dnsone 只能选择一种 DNS 模式。
a.dns 请至少输入一个 DNS 服务器。
a.dnsfmt DNS 服务器须为 IPv4 地址，例如 192.0.2.53。
a.bridge 路由器处于桥接模式：互联网设置不适用。
a.nowan 此路由器未配置 WAN 接口。
a.proto 请选择路由器连接互联网的方式。
a.ppp 请输入 PPPoE 用户名和密码。
a.gw 网关须为 IPv4 地址。
a.mask 子网掩码无效（例如 255.255.255.0）。
a.protobad 路由器不认识此连接类型。
a.ppplen PPPoE 用户名和密码最多 128 个字符。
a.pppno 运营商拒绝了 PPPoE 用户名或密码。
a.port 请选择 WAN 口的用途。
a.unplug 请先从 WAN 口拔下互联网网线。
a.portbad 路由器不认识此端口用途。
a.notether 此路由器型号不支持 USB 网络共享。
a.nophone 没有插入用于网络共享的手机或调制解调器。
a.device 请选择设备。
a.devbad 路由器不认识此设备。
`;
