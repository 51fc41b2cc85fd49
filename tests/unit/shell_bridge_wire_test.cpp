#include "shell/bridge_wire.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace corvane {
namespace {

struct RouteCase {
  const char* method;
  const char* path;
  const char* content_type;
  BridgeEndpoint endpoint;
  int refused_with;  // 0: goes through
};

void PrintTo(const RouteCase& c, std::ostream* os) {
  *os << c.method << " " << c.path << " " << c.content_type;
}

const RouteCase kRouteCases[] = {
    {"POST", "/bridge/call", "application/json", BridgeEndpoint::kCall, 0},
    {"POST", "/bridge/call", "application/json; charset=utf-8", BridgeEndpoint::kCall, 0},
    {"POST", "/bridge/call", "Application/JSON", BridgeEndpoint::kCall, 0},
    {"POST", "/bridge/delivered", "application/json", BridgeEndpoint::kDelivered, 0},
    {"GET", "/bridge/call", "application/json", BridgeEndpoint::kCall, 405},
    {"GET", "/bridge/delivered", "", BridgeEndpoint::kDelivered, 405},
    // What a cross-origin form or no-cors fetch can send without a preflight.
    {"POST", "/bridge/call", "text/plain", BridgeEndpoint::kCall, 415},
    {"POST", "/bridge/call", "application/x-www-form-urlencoded", BridgeEndpoint::kCall, 415},
    {"POST", "/bridge/call", "", BridgeEndpoint::kCall, 415},
    {"POST", "/bridge/call", "application/jsonp", BridgeEndpoint::kCall, 415},
    {"GET", "/index.html", "", BridgeEndpoint::kNone, 0},
    {"POST", "/bridge/calls", "application/json", BridgeEndpoint::kNone, 0},
    {"POST", "/bridge/", "application/json", BridgeEndpoint::kNone, 0},
};
class BridgeRequestRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(BridgeRequestRoute, TakesOnlyJsonPostsOnItsTwoPathsAndLeavesTheRestToThePage) {
  const RouteCase& c = GetParam();
  BridgeRoute route = route_bridge_request({c.method, c.path, c.content_type});
  EXPECT_EQ(route.endpoint, c.endpoint);
  if (c.refused_with == 0) {
    EXPECT_FALSE(route.refusal.has_value());
  } else {
    ASSERT_TRUE(route.refusal.has_value());
    EXPECT_EQ(route.refusal->status, c.refused_with);
    EXPECT_FALSE(route.refusal->body.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, BridgeRequestRoute, ::testing::ValuesIn(kRouteCases),
                         [](const auto& tested) {
                           return testing::name_words(std::string(tested.param.method) + " " +
                                                      tested.param.path + " " +
                                                      tested.param.content_type);
                         });

TEST(BridgeAnswer, ARecordTravelsAsJsonInItsKeyOrderAndARefusalAsItsText) {
  OrderedJson record = OrderedJson::object();
  record["ok"] = true;
  record["stdout"] = "done";
  record["hint"] = nullptr;
  AssetResponse answered = answer_response(Answer::reply(record));
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(answered.content_type, "application/json");
  EXPECT_EQ(answered.body, R"({"ok":true,"stdout":"done","hint":null})");

  // A null reply is a success whose body is the JSON text `null`, which keeps it apart from a
  // refusal with its 400 and plain, unquoted text.
  AssetResponse nothing = answer_response(Answer::reply(nullptr));
  EXPECT_EQ(nothing.status, 200);
  EXPECT_EQ(nothing.body, "null");

  AssetResponse refused =
      answer_response(Answer::reject("missing argument `force` for init_project"));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(refused.body, "missing argument `force` for init_project");
}

TEST(DeliveredReceipt, IsOneWholeUnsignedNumber) {
  EXPECT_EQ(parse_delivered_receipt("1"), 1u);
  EXPECT_EQ(parse_delivered_receipt("18446744073709551615"), 18446744073709551615u);
}

struct ReceiptCase {
  const char* name;
  const char* body;
};

void PrintTo(const ReceiptCase& c, std::ostream* os) {
  *os << c.name << " [" << c.body << "]";
}

class RefusedReceipt : public ::testing::TestWithParam<ReceiptCase> {};

TEST_P(RefusedReceipt, IsNoNumber) {
  EXPECT_FALSE(parse_delivered_receipt(GetParam().body).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, RefusedReceipt,
    ::testing::Values(ReceiptCase{"Empty", ""}, ReceiptCase{"Negative", "-1"},
                      ReceiptCase{"SpaceAfter", "1 "}, ReceiptCase{"SpaceBefore", " 1"},
                      ReceiptCase{"LetterAfter", "1x"}, ReceiptCase{"Hexadecimal", "0x10"},
                      ReceiptCase{"OneMoreThanTheLargest", "18446744073709551616"},
                      ReceiptCase{"Quoted", "\"1\""}),
    [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace corvane
