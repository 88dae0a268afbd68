// The gjson_* helpers: member order, ownership, readers' conversions.
#include <gtest/gtest.h>
#include <json-c/json.h>

#include <string>

#include "tqowner.hpp"
#include "tqutil.h"

namespace {

using Json = tq::JsonPtr;

Json parse(const char *text) {
    return Json(json_tokener_parse(text));
}

std::string plain(json_object *o) {
    return json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN);
}

}  // namespace

TEST(Json, AddingANamesakeReplacesItInPlaceAndNewMembersGoLast) {
    Json obj = parse(R"({"code":1,"msg":"a","api":"x"})");
    EXPECT_EQ(gjson_add_int(obj.get(), "code", 0), 0);
    EXPECT_EQ(gjson_add_string(obj.get(), "msg", "b"), 0);
    EXPECT_EQ(gjson_add_boolean(obj.get(), "token", 7), 0);
    EXPECT_EQ(gjson_add_double(obj.get(), "api", 1.5), 0);
    EXPECT_EQ(plain(obj.get()), R"({"code":0,"msg":"b","api":1.5,"token":true})");
}

TEST(Json, TextsAreCopiedAndChildrenAreTakenOver) {
    Json obj(json_object_new_object());
    char text[] = "ssid";
    gjson_add_string(obj.get(), "ssid", text);
    text[0] = 'X';
    EXPECT_STREQ(gjson_get_string(obj.get(), "ssid"), "ssid");

    json_object *list = json_object_new_array();
    EXPECT_EQ(gjson_array_add_string(list, text), 0);
    text[1] = 'Y';
    json_object *child = json_object_new_object();
    EXPECT_EQ(gjson_array_add(list, child), 0);
    EXPECT_EQ(gjson_add_object(obj.get(), "list", list), 0);
    // Replacing the member releases the old array (the sanitizers see a leak or a double
    // release otherwise).
    EXPECT_EQ(gjson_add_object(obj.get(), "list", json_object_new_array()), 0);
    EXPECT_EQ(plain(obj.get()), R"({"ssid":"ssid","list":[]})");
}

TEST(Json, ReadersConvertTextsAndAnswerZeroWhenAbsent) {
    Json obj = parse(R"({"n":"12","neg":"-3","junk":"abc","lead":"12abc","i":5,"d":2.9,
                         "b":true,"s":"text","big":"99999999999"})");
    EXPECT_EQ(gjson_get_int(obj.get(), "n"), 12);
    EXPECT_EQ(gjson_get_int(obj.get(), "neg"), -3);
    EXPECT_EQ(gjson_get_int(obj.get(), "junk"), 0);
    EXPECT_EQ(gjson_get_int(obj.get(), "lead"), 12);
    EXPECT_EQ(gjson_get_int(obj.get(), "i"), 5);
    EXPECT_EQ(gjson_get_int(obj.get(), "d"), 2);
    EXPECT_EQ(gjson_get_int(obj.get(), "big"), 2147483647);
    EXPECT_EQ(gjson_get_int(obj.get(), "absent"), 0);
    EXPECT_STREQ(gjson_get_string(obj.get(), "s"), "text");
    EXPECT_EQ(gjson_get_string(obj.get(), "i"), nullptr);
    EXPECT_EQ(gjson_get_string(obj.get(), "absent"), nullptr);
    EXPECT_NE(gjson_contain_key(obj.get(), "b"), 0);
    EXPECT_EQ(gjson_contain_key(obj.get(), "absent"), 0);
    EXPECT_EQ(gjson_get_int(nullptr, "n"), 0);
}

TEST(Json, BooleanReadsTheUsualTrueWordsInAnyCase) {
    Json obj = parse(R"({"a":"1","b":"true","c":"TRUE","d":"On","e":"yes","f":true,"g":1,
                         "h":"0","i":"false","j":"no","k":"","l":"2","m":false,"n":0,"o":"truex"})");
    for (const char *key : {"a", "b", "c", "d", "e", "f", "g"})
        EXPECT_EQ(gjson_get_boolean(obj.get(), key), 1) << key;
    for (const char *key : {"h", "i", "j", "k", "l", "m", "n", "o", "absent"})
        EXPECT_EQ(gjson_get_boolean(obj.get(), key), 0) << key;
}

TEST(Json, WritersRefuseAMissingObjectOrKey) {
    Json obj(json_object_new_object());
    EXPECT_EQ(gjson_add_string(nullptr, "k", "v"), -1);
    EXPECT_EQ(gjson_add_int(obj.get(), nullptr, 1), -1);
    EXPECT_EQ(gjson_add_object(nullptr, "k", json_object_new_object()), -1);
    EXPECT_EQ(gjson_array_add(obj.get(), json_object_new_object()), -1) << "not an array";
    EXPECT_EQ(plain(obj.get()), "{}");
}
