#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "scan_parse.hpp"
#include "test_root.hpp"
#include "tool_output.hpp"
#include "tqutil.h"
#include "tqwificore.h"

// api provides the list heads; the library's callers make them.
extern "C" list_head *list_init(void) {
    auto *head = static_cast<list_head *>(std::malloc(sizeof(list_head)));
    if (head) head->next = head->prev = head;
    return head;
}

namespace {

std::string row(const wificore::ScanNet &n) {
    return n.mac + "|" + n.ssid + "|" + n.channel + "|" + std::to_string(n.signal) + "|" +
           n.encrypt + "|" + n.type;
}

std::vector<std::string> rows(const std::vector<wificore::ScanNet> &nets) {
    std::vector<std::string> out;
    for (const auto &n : nets) out.push_back(row(n));
    return out;
}

TEST(Scan, IwEscapesInAnSsidAreUndone) {
    struct Case {
        const char *printed, *ssid;
    } cases[] = {
        {"Caf\\xc3\\xa9 Wi-Fi", "Caf\xc3\xa9 Wi-Fi"},  // UTF-8 bytes
        {"\\x20Lead and trail\\x20", " Lead and trail "},
        {"back\\x5cslash", "back\\slash"},
        {"not\\xhex", "not\\xhex"},  // no escape: kept as printed
        {"cut\\x4", "cut\\x4"},
    };
    for (const auto &c : cases) {
        const std::string text =
            std::string("BSS 02:11:22:33:44:66(on wlan-sta)\n\tfreq: 2437\n\tSSID: ") + c.printed +
            "\n";
        auto nets = wificore::parse_iw_scan(text);
        ASSERT_EQ(nets.size(), 1u) << c.printed;
        EXPECT_EQ(nets[0].ssid, c.ssid) << c.printed;
    }
}

TEST(Scan, IwBlocksInScanOrderWithTheirSecurity) {
    const std::vector<std::string> expected = {
        "02:11:22:33:44:66|UpstreamNet|6|-51|psk2|ccmp",
        "02:11:22:33:44:77|NeighborNet|11|-67|psk-mixed|tkip+ccmp"};
    EXPECT_EQ(rows(wificore::parse_iw_scan(tool_output("iw-scan-sta.txt"))), expected);
    EXPECT_EQ(rows(wificore::parse_iw_scan(tool_output("iw-scan.txt"))), expected);
    EXPECT_TRUE(wificore::parse_iw_scan(tool_output("iw-scan-busy.txt")).empty());
    EXPECT_TRUE(wificore::parse_iw_scan("").empty());
    // Privacy without RSN/WPA is WEP; nothing at all is open; 802.1X is enterprise.
    const std::string more =
        "BSS 02:11:22:33:44:A1(on wlan-sta)\n\tfreq: 5180\n\tcapability: ESS Privacy (0x0011)\n"
        "\tsignal: -70.00 dBm\n\tSSID: Old Cafe\n"
        "BSS 02:11:22:33:44:b2(on wlan-sta)\n\tfreq: 2484\n\tSSID: \n"
        "BSS 02:11:22:33:44:c3(on wlan-sta)\n\tfreq: 2412\n\tSSID: Office\n\tRSN:\t * Version: 1\n"
        "\t\t * Pairwise ciphers: CCMP\n\t\t * Authentication suites: IEEE 802.1X\n";
    EXPECT_EQ(rows(wificore::parse_iw_scan(more)),
              (std::vector<std::string>{"02:11:22:33:44:a1|Old Cafe|36|-70|wep|",
                                        "02:11:22:33:44:b2||14|0|none|",
                                        "02:11:22:33:44:c3|Office|1|0|wpa2|ccmp"}));
}

TEST(Scan, IwinfoCellsHiddenNetworkAndRefusals) {
    EXPECT_EQ(rows(wificore::parse_iwinfo_scan(tool_output("iwinfo-scan.txt"))),
              (std::vector<std::string>{"02:11:22:33:44:66|UpstreamNet|6|-51|psk2|ccmp",
                                        "02:11:22:33:44:77|NeighborNet|11|-67|psk-mixed|tkip+ccmp",
                                        "02:11:22:33:44:88||1|-80|psk2|ccmp",
                                        "02:11:22:33:44:99|CafeGuest|1|-88|none|"}));
    EXPECT_TRUE(wificore::parse_iwinfo_scan(tool_output("iwinfo-scan-empty.txt")).empty());
    EXPECT_TRUE(wificore::parse_iwinfo_scan(tool_output("iwinfo-scan-notpossible.txt")).empty());
}

TEST(Supplicant, StatusValuesAreWholeLines) {
    const std::string status = tool_output("wpa-cli-status.txt");
    EXPECT_EQ(wificore::status_value(status, "wpa_state"), "COMPLETED");
    EXPECT_EQ(wificore::status_value(status, "ssid"), "UpstreamNet") << "not the bssid line";
    EXPECT_EQ(wificore::status_value("ssid=My Home Net\r\nwpa_state=SCANNING", "ssid"),
              "My Home Net");
    EXPECT_EQ(wificore::status_value(tool_output("wpa-cli-status-scanning.txt"), "ssid"), "");
}

TEST(Supplicant, SsidsAreWrittenAsTheSupplicantEscapesThem) {
    EXPECT_EQ(wificore::supplicant_ssid_text("Plain Net"), "Plain Net");
    EXPECT_EQ(wificore::supplicant_ssid_text("a\"b\\c"), "a\\\"b\\\\c");
    EXPECT_EQ(wificore::supplicant_ssid_text(std::string("\x1b\n\r\t\x01\xc3\xa9", 7)),
              "\\e\\n\\r\\t\\x01\\xc3\\xa9");
}

TEST(Supplicant, OnlyACompletedAssociationWithTheAskedNetworkCounts) {
    const std::string done = tool_output("wpa-cli-status.txt");
    const std::string bssid = wificore::status_value(done, "bssid");
    ASSERT_FALSE(bssid.empty());
    std::string upper = bssid;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string reply, ssid, bssid;
        bool joined;
    } cases[] = {
        {done, "UpstreamNet", bssid, true},
        {done, "UpstreamNet", upper, true},
        {done, "UpstreamNet", "", true},
        {done, "OtherNet", bssid, false},  // another join's network, same access point
        {done, "UpstreamNet", "02:00:00:00:00:01", false},
        {tool_output("wpa-cli-status-scanning.txt"), "UpstreamNet", "", false},
        {"wpa_state=COMPLETED\nssid=caf\\xc3\\xa9\n", "caf\xc3\xa9", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wificore::status_is_association(c.reply, c.ssid, c.bssid), c.joined)
            << c.ssid << " " << c.bssid;
}

TEST(KeyLength, RulesPerEncryption) {
    const std::string k63(63, 'k'), k64(64, 'k');
    const struct {
        const char *key, *enc;
        int ok;
    } cases[] = {
        {"", "psk2", 1},
        {"anything", "none", 1},
        {"x", "none", 1},
        {"1234567", "psk2", 0},
        {"12345678", "psk2", 1},
        {k63.c_str(), "psk-mixed", 1},
        {k64.c_str(), "psk2", 0},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "psk2", 1},
        {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg", "psk2", 0},
        {"abcde", "wep", 1},
        {"abcdef", "wep", 0},
        {"0123456789", "wep-open", 1},
        {"012345678g", "wep", 0},
        {"abcdefghijklm", "wep", 1},
        {"0123456789abcdef0123456789", "wep", 1},
        {"short", "sae", 0},
        {"x", "wpa2", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wifi_verify_key_length(c.key, c.enc), c.ok) << c.key << " " << c.enc;
}

struct ListFree {
    void operator()(list_head *l) const { wifi_deinit_saved_hotspot_list(l); }
};
using Saved = std::unique_ptr<list_head, ListFree>;

Saved read_saved() {
    Saved list(list_init());
    wifi_read_saved_hotspot_from_config(list.get(), "ssids");
    return list;
}

TEST(SavedNetworks, AddUpdateFindAndRemoveBySsidAndBssid) {
    TestRoot root;
    root.write("/etc/config/ssids", "");
    auto save = [](const char *ssid, const char *bssid, const char *key) {
        std::unique_ptr<wifi_setting, decltype(&std::free)> s(
            wifi_init_setting_struct(ssid, bssid, key, "6", "radio0", 0, "psk2", 0, 0, "", ""),
            &std::free);
        return Save2SSIDConfig(s.get());
    };
    ASSERT_EQ(save("Home Net", "02:11:22:33:44:66", "first-key"), 0);
    ASSERT_EQ(save("Home Net", "02:11:22:33:44:77", "other-key"), 0);
    ASSERT_EQ(save("Home Net", "02:11:22:33:44:66", "new-key-1"), 0) << "same network: updated";
    Saved list = read_saved();
    std::vector<std::string> got;
    tq_list_for_each(n, list.get()) {
        auto *s = tq_list_entry(n, wifi_setting, node);
        got.push_back(std::string(s->ssid) + "|" + s->bssid + "|" + s->key);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"Home Net|02:11:22:33:44:66|new-key-1",
                                             "Home Net|02:11:22:33:44:77|other-key"}));
    EXPECT_TRUE(wifi_check_is_saved("Home Net", "02:11:22:33:44:66", list.get()));
    EXPECT_TRUE(wifi_check_is_saved("Home Net", "02:11:22:33:44:77", list.get()));
    EXPECT_FALSE(wifi_check_is_saved("Home", "02:11:22:33:44:66", list.get()));

    std::unique_ptr<wifi_setting, decltype(&std::free)> gone(
        wifi_init_setting_struct("Home Net", "02:11:22:33:44:66", "", "", "", 0, "", 0, 0, "", ""),
        &std::free);
    EXPECT_EQ(wifi_remove_from_saved_ssids(gone.get()), 0);
    list = read_saved();
    ASSERT_NE(list->next, list.get());
    EXPECT_STREQ(tq_list_entry(list->next, wifi_setting, node)->bssid, "02:11:22:33:44:77");
    EXPECT_EQ(list->next->next, list.get());
}

TEST(Station, SettingFieldsAreCutNeverOverrun) {
    const std::string long_ssid(40, 's');
    std::unique_ptr<wifi_setting, decltype(&std::free)> s(
        wifi_init_setting_struct(long_ssid.c_str(), nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                 7, 0, nullptr, nullptr),
        &std::free);
    ASSERT_TRUE(s);
    EXPECT_EQ(std::string(s->ssid), long_ssid.substr(0, 32));
    EXPECT_STREQ(s->bssid, "");
    EXPECT_EQ(s->wds, 1);
}

}  // namespace
