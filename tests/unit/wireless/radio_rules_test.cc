#include "api/endpoints/wireless/radio_rules.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_output.hpp"

namespace {

TEST(BandRule, OptionInAnyCaseElseTheChannelDecides) {
    const struct {
        const char *band, *channel, *expected;
    } cases[] = {
        {"2G", "36", "2G"}, {"5G", "6", "5G"}, {"2g", "36", "2G"},    {"5g", "", "5G"},
        {"", "36", "5G"},   {"", "15", "5G"},  {"", "14", "2G"},      {"", "11", "2G"},
        {"", "", "2G"},     {"", "auto", ""},  {"", "unknown", "2G"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wireless::band_rule(c.band, c.channel), c.expected) << c.band << "/" << c.channel;
}

TEST(SpeedLabel, TablesPerModelGroupAndPage) {
    const struct {
        bool n150;
        const char *htmode, *hwmode, *noscan, *ap, *radio_list;
    } cases[] = {
        {true, "HT40", "11g", "1", "150M", "300M"},  {true, "HT40", "11g", "0", "72M", "300M"},
        {true, "NOHT", "11g", "", "54M", "54M"},     {true, "", "11g", "", "54M", "54M"},
        {true, "HT20", "11g", "", "72M", "150M"},    {true, "HT20", "11a", "", "", "150M"},
        {true, "", "11b", "", "11M", "11M"},         {true, "VHT80", "11a", "", "", "433M"},
        {false, "VHT80", "11a", "", "433M", "433M"}, {false, "HT40", "11g", "0", "300M", "300M"},
        {false, "HT20", "", "", "150M", "150M"},     {false, "NOHT", "11g", "", "54M", "54M"},
        {false, "", "11b", "", "11M", "11M"},        {false, "HT40+", "11a", "", "", ""},
        {false, "HT40+", "11g", "", "54M", "54M"},   {false, "HT40", "11ng", "", "300M", "300M"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(wireless::ap_label(c.n150, c.htmode, c.hwmode, c.noscan), c.ap)
            << c.n150 << " " << c.htmode << " " << c.hwmode << " " << c.noscan;
        EXPECT_EQ(wireless::radio_list_label(c.htmode, c.hwmode), c.radio_list)
            << c.htmode << " " << c.hwmode;
    }
    EXPECT_TRUE(wireless::is_n150_model("dogwood"));
    EXPECT_FALSE(wireless::is_n150_model("Alder"));
    EXPECT_FALSE(wireless::is_n150_model(""));  // an unknown model
}

TEST(SpeedLabel, WrittenBackByEachVersionInItsOwnForm) {
    auto v2 = [](bool n150, const char *label) {
        auto o = wireless::speed_options_v2(n150, label);
        if (!o) return std::string("-");
        return (o->htmode ? *o->htmode : "=") + "/" + o->hwmode + "/" +
               (o->noscan ? *o->noscan : "=");
    };
    auto v1 = [](bool n150, const char *label) {
        auto o = wireless::speed_options_v1(n150, label);
        if (!o) return std::string("-");
        return (o->delete_htmode ? "x" : (o->htmode ? *o->htmode : "=")) + "/" + o->hwmode + "/" +
               (o->noscan ? *o->noscan : "=");
    };
    const struct {
        bool n150;
        const char *label, *v2, *v1;
    } cases[] = {
        {false, "433M", "VHT80/11a/=", "VHT80/11a/="},
        {false, "300M", "HT40/11g/1", "HT40/11ng/1"},
        {false, "150M", "HT20/11g/0", "HT20/11ng/0"},
        {false, "72M", "-", "-"},
        {false, "54M", "NOHT/11g/0", "x/11g/0"},
        {false, "11M", "NOHT/11b/0", "x/11b/0"},
        {false, "1G", "-", "-"},
        {true, "433M", "-", "-"},
        {true, "300M", "-", "-"},
        {true, "150M", "HT40/11g/1", "HT40/11ng/1"},
        {true, "72M", "HT20/11g/0", "HT20/11ng/0"},
        {true, "54M", "NOHT/11g/0", "x/11g/0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(v2(c.n150, c.label), c.v2) << c.n150 << " " << c.label;
        EXPECT_EQ(v1(c.n150, c.label), c.v1) << c.n150 << " " << c.label;
    }
}

TEST(Radio, ModeWordsAndPowerCeilings) {
    EXPECT_EQ(wireless::open_mode_word("", "HT20"), "11g");
    EXPECT_EQ(wireless::open_mode_word("11a", "HT40-"), "11ng2");
    EXPECT_EQ(wireless::open_mode_word("11ng", "HT40+"), "11ng2");
    const struct {
        const char *code, *word;
    } codes[] = {{"", "11ac"}, {"1", "11b"},   {"4", "11g"}, {"7", "11ng"},
                 {"9", "11n"}, {"14", "11ac"}, {"6", "6"}};
    for (const auto &c : codes) EXPECT_EQ(wireless::mt7610e_mode_word(c.code), c.word) << c.code;
    EXPECT_EQ(wireless::radio_list_txpower_max("dogwood"), 20);
    EXPECT_EQ(wireless::ap_info_txpower_max("dogwood"), 18);
    EXPECT_EQ(wireless::radio_list_txpower_max("rowan"), 18);
    EXPECT_EQ(wireless::ap_info_txpower_max("maple"), 20);
}

TEST(Radio, DbmToMilliwattsFrom0To20) {
    const int expected[] = {1,  1,  1,  1,  2,  3,  3,  5,  6,  7,  10,
                            12, 15, 19, 25, 31, 39, 50, 63, 79, 100};
    for (int d = 0; d <= 20; ++d) EXPECT_EQ(wireless::dbm_to_mw(d), expected[d]) << d;
}

TEST(IwList, ChannelsOfEachBandWithoutDisabledRadarOr165) {
    const std::string text = tool_output("iw-list.txt");
    EXPECT_EQ(wireless::iw_list_channels(text, true, wireless::Skip165::exact),
              (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}))
        << "the radar-widths line matches the pattern but holds no bracket";
    EXPECT_EQ(wireless::iw_list_channels(text, false, wireless::Skip165::exact),
              (std::vector<long>{36, 40, 44, 48, 149, 153, 157, 161}));
    const std::string odd =
        "\t\t\t* 5825 MHz [1650] (23.0 dBm)\n\t\t\t* 5825 MHz [165] (23.0 dBm)\n"
        "\t\t\t* 5170 MHz [34] (23.0 dBm)\n\t\t\t* 5 MHz []\n";
    EXPECT_EQ(wireless::iw_list_channels(odd, false, wireless::Skip165::exact),
              (std::vector<long>{1650, 34}));
    EXPECT_EQ(wireless::iw_list_channels(odd, false, wireless::Skip165::prefix),
              (std::vector<long>{34}));
    EXPECT_TRUE(wireless::iw_list_channels("", true, wireless::Skip165::exact).empty());
}

TEST(Iwinfo, WordsOfTheChannelAndPowerLines) {
    EXPECT_EQ(wireless::word_of_line(tool_output("iwinfo-info.txt"), "Channel", 4), "6");
    EXPECT_EQ(wireless::word_of_line(tool_output("iwinfo-info.txt"), "Tx-Power", 2), "20");
    EXPECT_EQ(wireless::word_of_line(tool_output("iwinfo-info-down.txt"), "Channel", 4), "unknown");
    EXPECT_EQ(wireless::word_of_line(tool_output("iwinfo-info-down.txt"), "Tx-Power", 2),
              "unknown");
    EXPECT_EQ(wireless::word_of_line("No such wireless device: wlan9\n", "Channel", 4), "");
    EXPECT_EQ(wireless::word_of_line("  Mode: Master  Channel:", "Channel", 4), "");
}

TEST(Iwinfo, HtmodeListLabels) {
    EXPECT_EQ(wireless::htmode_labels(tool_output("iwinfo-htmodelist-ac.txt"), false),
              (std::vector<std::string>{"433M"}));
    EXPECT_EQ(wireless::htmode_labels(tool_output("iwinfo-htmodelist-n.txt"), false),
              (std::vector<std::string>{"300M", "150M", "54M", "11M"}));
    EXPECT_EQ(wireless::htmode_labels(tool_output("iwinfo-htmodelist-n.txt"), true),
              (std::vector<std::string>{"150M", "72M", "54M", "11M"}));
    EXPECT_TRUE(wireless::htmode_labels("", true).empty());
}

}  // namespace
