// The wireless core: the repeater pause switch and the access-point list.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <filesystem>
#include <string>

#include "test_root.hpp"
#include "tqowner.hpp"
#include "tqutil.h"
#include "tqwificore.h"

namespace {

using Json = tq::JsonPtr;

std::string ap_info() {
    Json input(json_object_new_object()), output(json_object_new_object());
    EXPECT_EQ(wifi_get_ap_info(input.get(), output.get()), 0);
    return json_object_to_json_string_ext(output.get(), JSON_C_TO_STRING_PLAIN);
}

// Two radios; keys and passwords that differ from every other text, so that any of them
// leaking into the answer can be seen.
constexpr const char *kWireless = R"(
config wifi-device 'radio0'
	option type 'mac80211'
	option channel '11'
	option hwmode '11g'

config wifi-device 'radio1'
	option type 'mac80211'
	option channel '36'

config wifi-iface 'default_radio0'
	option device 'radio0'
	option network 'lan'
	option mode 'ap'
	option ssid 'Home'
	option encryption 'psk2'
	option key 'K3y-0f-h0me'

config wifi-iface 'sta'
	option device 'radio0'
	option network 'wwan'
	option mode 'sta'
	option ssid 'Upstream'
	option encryption 'wpa2'
	option key 'Upstr3am-k3y'
	option password 'Upstr3am-pa55'
	option identity 'someone'

config wifi-iface 'guest'
	option device 'radio0'
	option mode 'ap'
	option ssid 'Guest'
	option encryption 'sae'
	option key 'Gu3st-k3y'
	option sae_password 'Gu3st-sae'

config wifi-iface 'default_radio1'
	option device 'radio1'
	option mode 'ap'
	option ifname 'wl5'
	option ssid 'Home5'
	option encryption 'psk-mixed'
	option key 'K3y-0f-5'
	option auth_secret 'Rad1us-s3cret'

config wifi-iface 'off'
	option device 'radio1'
	option mode 'ap'
	option ssid 'Off'
	option encryption 'none'
	option disabled '1'
)";

}  // namespace

TEST(RepeaterManager, PauseIsASwitchSeenThroughTheRoot) {
    TestRoot root;
    std::filesystem::create_directories(root.at("/var/run"));
    EXPECT_EQ(repeater_mgmt_is_disabled(), 0);
    EXPECT_EQ(repeater_mgmt_enable(), 0) << "resuming a running manager is not an error";
    EXPECT_EQ(repeater_mgmt_disable(), 0);
    EXPECT_NE(repeater_mgmt_is_disabled(), 0);
    EXPECT_TRUE(std::filesystem::exists(root.at("/var/run/tq_repeater_paused")));
    EXPECT_EQ(repeater_mgmt_disable(), 0);
    EXPECT_EQ(repeater_mgmt_enable(), 0);
    EXPECT_EQ(repeater_mgmt_is_disabled(), 0) << "one resume ends any number of pauses";
    for (const auto &entry : std::filesystem::directory_iterator(root.at("/var/run")))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST(RepeaterManager, PauseFailsWhenItsStateCannotBeWritten) {
    TestRoot root;  // no var/run
    EXPECT_NE(repeater_mgmt_disable(), 0);
    EXPECT_EQ(repeater_mgmt_is_disabled(), 0);
}

TEST(AccessPoint, UpIsTheInterfaceOperationalStateAndNamesCannotClimbOut) {
    TestRoot root;
    root.write("/sys/class/net/wlan0/operstate", "up\n");
    root.write("/sys/class/net/wlan1/operstate", "down\n");
    root.write("/sys/class/net/wlan2/operstate", "dormant\n");
    root.write("/sys/class/operstate", "up\n");
    root.write("/sys/operstate", "up\n");
    struct Case {
        const char *ifname;
        bool up;
    } cases[] = {
        {"wlan0", true}, {"wlan1", false},  {"wlan2", false},           {"wlan9", false},
        {"..", false},   {".", false},      {"../..", false},           {"wlan0/..", false},
        {"", false},     {"wlan0 ", false}, {"a23456789012345x", false}};
    for (const Case &c : cases) EXPECT_EQ(wifi_check_ap_is_ok(c.ifname) != 0, c.up) << c.ifname;
    EXPECT_EQ(wifi_check_ap_is_ok(nullptr), 0);
}

TEST(AccessPoint, InfoListsEveryAccessPointAndNeverAKeyOrPassword) {
    TestRoot root;
    root.write("/etc/config/wireless", kWireless);
    root.write("/sys/class/net/wlan0/operstate", "up\n");    // Home (first AP of radio0)
    root.write("/sys/class/net/wlan0-1/operstate", "up\n");  // Guest (second AP of radio0)
    root.write("/sys/class/net/wl5/operstate", "down\n");    // Home5 (named in its section)
    root.write("/sys/class/net/wlan1/operstate", "up\n");    // would be Off's, but it is off

    const std::string answer = ap_info();
    EXPECT_EQ(answer, R"({"aplist":[)"
                      R"({"ssid":"Home","band":"2G","encryption":"psk2","up":true},)"
                      R"({"ssid":"Guest","band":"2G","encryption":"sae","up":true},)"
                      R"({"ssid":"Home5","band":"5G","encryption":"psk-mixed","up":false},)"
                      R"({"ssid":"Off","band":"5G","encryption":"none","up":false}]})");
    for (const char *secret : {"K3y", "Upstr3am", "Gu3st", "Rad1us", "someone", "key", "password"})
        EXPECT_EQ(answer.find(secret), std::string::npos) << secret;
}

TEST(AccessPoint, InfoReadsTheStockTwoRadioConfiguration) {
    TestRoot root;
    root.copy_in(FIXTURES_DIR "/openwrt-config/wireless", "/etc/config/wireless");
    root.write("/sys/class/net/wlan0/operstate", "up\n");
    root.write("/sys/class/net/wlan1/operstate", "up\n");
    // radio1 is switched off in the stock file, so its access point is down.
    EXPECT_EQ(ap_info(),
              R"({"aplist":[{"ssid":"OpenWrt","band":"2G","encryption":"none","up":true},)"
              R"({"ssid":"OpenWrt","band":"5G","encryption":"none","up":false}]})");
}

TEST(AccessPoint, InfoWithoutWirelessConfigurationIsAnEmptyList) {
    TestRoot root;
    EXPECT_EQ(ap_info(), R"({"aplist":[]})");
}
