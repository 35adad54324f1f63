// The waiters' session generator: the same seed and the same screens give the same
// requests, keyed in the widths the driver cuts; and how a waiter reads a reply.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "exchange/gbk.h"
#include "session.h"

namespace servicesim {
namespace {

Menu TestMenu() {
  Menu menu;
  menu.dishes = {{"10201", "02", "宫保鸡丁"},
                 {"10202", "02", "鱼香肉丝"},
                 {"10601", "06", "生啤酒"},
                 {"10101", "01", "拍黄瓜"}};
  for (const Dish& dish : menu.dishes) menu.dish_names[dish.code] = dish.name;
  menu.set_meals = {{"03", "工作午餐", {{"10201", 1}, {"10101", 1}}}};
  menu.requests = {"010", "011", "012"};
  menu.tables = {"3001", "3002", "3003", "3004", "3005", "3006", "3007", "3008"};
  menu.return_reasons = {"01", "02"};
  menu.categories = {"01", "02", "06"};
  return menu;
}

// A session whose every request is read as the POS would answer a well-behaved waiter:
// success, except a wrong password, a password change and a table opened twice.
std::vector<Keyed> Play(const Menu& menu, uint64_t seed, int handheld, int steps) {
  SessionSettings settings;
  settings.seed = seed;
  settings.handheld = handheld;
  settings.own_tables = OwnTables(menu.tables, handheld, 2);
  Session session(menu, settings);
  std::vector<Keyed> keyed;
  std::set<std::string> open;
  for (int i = 0; i < steps; ++i) {
    Keyed next = session.Next(12, 30, i % 60);
    Outcome outcome = Outcome::kSuccess;
    if (next.wrong_password || next.kind == "XGMM") outcome = Outcome::kFailure;
    if (next.kind == "KT" && !open.insert(next.table).second) outcome = Outcome::kFailure;
    if (next.kind == "HT" && outcome == Outcome::kSuccess) open.insert(next.target);
    session.Apply(next, outcome);
    keyed.push_back(std::move(next));
  }
  return keyed;
}

TEST(SessionTest, TheSameSeedGivesTheSameWorkloadAndAnotherSeedAnother) {
  const Menu menu = TestMenu();
  const auto first = Play(menu, 42, 1, 400);
  const auto again = Play(menu, 42, 1, 400);
  const auto other = Play(menu, 43, 1, 400);
  const auto neighbour = Play(menu, 42, 2, 400);
  auto packets = [](const std::vector<Keyed>& keyed) {
    std::vector<std::vector<std::string>> all;
    for (const Keyed& k : keyed) all.push_back(k.packets);
    return all;
  };
  EXPECT_EQ(packets(first), packets(again));
  EXPECT_NE(packets(first), packets(other));
  EXPECT_NE(packets(first), packets(neighbour));
}

TEST(SessionTest, AWaiterPowersOnLogsInAndThenUsesEveryCommandOnItsOwnTables) {
  const Menu menu = TestMenu();
  const auto keyed = Play(menu, 7, 1, 3000);
  ASSERT_GE(keyed.size(), 2u);
  EXPECT_EQ(keyed[0].kind, "POWER");
  EXPECT_EQ(keyed[1].kind, "DL");
  std::map<std::string, int> kinds;
  std::set<std::string> markers;
  const auto own = OwnTables(menu.tables, 1, 2);
  for (const Keyed& k : keyed) {
    ++kinds[k.kind];
    if (!k.table.empty() && k.kind != "THKX" && k.kind != "THYD") {
      EXPECT_NE(std::find(own.begin(), own.end(), k.table), own.end()) << k.kind << " " << k.table;
    }
    if (k.kind != "DC") continue;
    EXPECT_TRUE(markers.insert(k.marker).second) << "marker used twice: " << k.marker;
    ASSERT_GE(k.packets.size(), 2u);
    EXPECT_LE(k.lines.size(), 15u);
    ASSERT_EQ(k.packets.size(), k.lines.size() + 1);
    for (size_t i = 0; i < k.packets.size(); ++i) {
      // Table 7, dish 5, quantity 4, requests 12, set meal 2, make 1, time 3, operator 4,
      // guests 2.
      ASSERT_EQ(k.packets[i].size(), 40u) << k.marker << " packet " << i;
      // The time of day as three bytes of value + 1; the POS numbers the lines by it.
      const int second = std::stoi(k.time_key.substr(4, 2));
      EXPECT_EQ(k.time_key.substr(0, 4), "1230");
      EXPECT_EQ(k.packets[i].substr(31, 3),
                (std::string{static_cast<char>(13), static_cast<char>(31),
                             static_cast<char>(second + 1)}));
      EXPECT_EQ(k.packets[i].substr(34, 4), "W001");
    }
    // The marker travels as the free-text request of exactly one line.
    int marked = 0;
    for (size_t i = 0; i < k.lines.size(); ++i)
      if (k.lines[i].free_text == k.marker) {
        ++marked;
        EXPECT_EQ(k.packets[i + 1].substr(16, 12),
                  k.marker + std::string(12 - k.marker.size(), ' '));
        EXPECT_TRUE(k.lines[i].set_meal.empty());
        EXPECT_TRUE(k.lines[i].known);
      }
    EXPECT_EQ(marked, 1) << k.marker;
  }
  for (const char* kind : {"KT", "DC", "ZDCX", "CPCC", "CLCC", "ZZCC", "GT", "TC", "ZLQR", "HT",
                           "BT", "DJZD", "DXFD", "KXHZ", "LBKX", "THKX", "YDHZ", "THYD", "XGMM"})
    EXPECT_GT(kinds[kind], 0) << kind;
  EXPECT_GT(kinds["DC"], kinds["KXHZ"]);
}

TEST(SessionTest, TheBillShowsAnOrderOnlyWhenItsDishIsAboveWhatTheTableHad) {
  Menu menu = TestMenu();
  SessionSettings settings;
  settings.own_tables = {"3001"};
  Session session(menu, settings);
  session.Apply(Keyed{"POWER"}, Outcome::kSuccess);
  Keyed open;
  open.kind = "KT";
  open.table = "3001";
  session.Apply(open, Outcome::kSuccess);
  Keyed order;
  order.kind = "DC";
  order.table = "3001";
  order.lines = {OrderLine{"10202", 1, {}, "M001-0001", "", true}};
  // Screens are joined as the handheld holds them: rows of 20 bytes.
  const std::string before = exchange::ToGbk("共计:0个菜 0.00元   没有点菜菜品！台号：3001");
  const std::string after = exchange::ToGbk("共计:1个菜 28.00元  鱼香肉丝        1.000份");
  EXPECT_FALSE(session.BillShowsOrder(order, before));
  EXPECT_TRUE(session.BillShowsOrder(order, after));
  session.Apply(order, Outcome::kSuccess);  // now the table has one
  EXPECT_FALSE(session.BillShowsOrder(order, after));
  EXPECT_TRUE(session.BillShowsOrder(
      order, exchange::ToGbk("共计:1个菜 56.00元  鱼香肉丝        2.000份")));
}

TEST(OutcomeTest, RepliesAreReadAsAWaiterReadsThem) {
  struct Case {
    const char* kind;
    const char* text;
    Outcome outcome;
  } cases[] = {
      {"DC", "点菜成功！下单成功  未找到菜品:93849", Outcome::kSuccess},
      {"DC", "点菜失败！桌台与订单不符", Outcome::kFailure},
      {"DC", "下单必须先开台！3001", Outcome::kFailure},
      {"DC", "点菜结果未知,请查单确认！", Outcome::kUnknown},
      {"DC", "系统繁忙,请稍后重试!", Outcome::kBusy},
      {"KT", "开台失败桌台已开台：3001", Outcome::kFailure},
      {"HT", "换台成功", Outcome::kSuccess},
      {"TC", "收到,程序未处理！", Outcome::kFailure},
      {"GT", "处理未完成！", Outcome::kFailure},
      // A query lists what the POS holds: a dish named so is no refusal.
      {"ZDCX", "共计:1个菜 8.00元  失败者套餐    1.000份", Outcome::kSuccess},
      {"ZDCX", "处理未完成！", Outcome::kFailure},
      {"KXHZ", "系统繁忙,请稍后重试!", Outcome::kBusy},
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyText(c.kind, c.text), c.outcome) << c.text;
}

}  // namespace
}  // namespace servicesim
