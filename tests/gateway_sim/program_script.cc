/*
 * Turns `key = value` text into ProgramSettings, then builds the responders that answer from them.
 * Each line is split at its `=`, its value goes through one of the small parsers, which refuse bad
 * text by returning false, and the first refusal ends the reading. InstallProgramAnswers comes
 * last: it passes the desk rules on and copies the trades and positions into the responders, so
 * settings changed afterwards do not reach the query answers. Prices are held as integers scaled
 * by 10000 and quantities by 100, from parsing through to the wire setters.
 */
#include "tests/gateway_sim/program_script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/wire/queries_cash/order_query_messages.h"
#include "client/wire/queries_cash/share_query_messages.h"
#include "client/wire/queries_cash/trade_query_messages.h"
#include "tests/gateway_sim/responders.h"

namespace zor_test::gateway_sim {

// Plain text that nothing checks against the parser: a key or range changed in ReadProgramScript
// has to be changed here by hand. The header's extern declaration is what gives this const array
// external linkage.
const char kProgramScriptKeys[] =
    "vob_user, vob_password, cust_id, customer_password, software_version,\n"
    "  granted_version, heartbeat_milli, query_records, fill_percent (0 to 100, default\n"
    "  100), confirm_orders (0 or 1, default 1), business_abstract_type (0 cash accounts,\n"
    "  2 margin accounts), client_timeout_milli (the silence after which a reliable-UDP\n"
    "  client's connection ends, 1000 to 10800000, default 60000), and any number of\n"
    "  fund_account = <fund_account_id> <branch_id> <account_id>:<market_id> ...\n"
    "  trade = <cl_ord_no> <security_id> <market_id> <side> <price> <qty>\n"
    "  position = <security_id> <market_id> <qty> <available_qty> <cost_price>\n";

namespace program_script {

namespace vob = zor::vob;

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    // A line of blanks has no first character to keep; without this return, substr would be called
    // with npos and throw.
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Accepts `text` only when the whole of it is a decimal number within `low` to `high`, both
// included; `out` is left alone on failure.
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an error left by an earlier call
    // would otherwise refuse a good number.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // The empty text needs its own test: strtoll gives 0 for it with `end` at the terminator,
    // which would pass as a number. Text left over, as in "12x", leaves `end` short of the
    // terminator.
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) return false;
    out = v;
    return true;
}

// A price or quantity written as a decimal (10.5), scaled by `scale`; 0 to 10^12.
bool ParseScaled(const std::string& text, int64_t scale, int64_t& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads "nan" and "inf"; a NaN compares false with both bounds, so only isfinite
    // stops it. The upper bound keeps the scaled value, at most 10^16 with the scales used here,
    // within int64_t.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0 || v > 1e12) {
        return false;
    }
    // Rounded, not truncated, because many decimals have no exact double: 0.29 * 100 comes out
    // just below 29 and would be cut to 28.
    out = std::llround(v * static_cast<double>(scale));
    return true;
}

bool ParseMarket(const std::string& text, uint16_t& out) {
    int64_t n = 0;
    // The range is checked before the cast; otherwise 65637 would wrap round to market 101.
    if (!ParseNumber(text, 1, 65535, n)) return false;
    out = static_cast<uint16_t>(n);
    return true;
}

// Reads "F1 B1 A1:101 A2:102" as fund account F1 at branch B1 with two securities accounts. Units
// are appended as they are read, so `out` should start empty and be thrown away on failure.
bool ParseFundAccount(const std::string& value, FundAccount& out) {
    std::istringstream in(value);
    if (!(in >> out.fund_account_id >> out.branch_id)) return false;
    std::string unit;
    while (in >> unit) {
        const size_t colon = unit.find(':');
        AccountUnit a;
        if (colon == std::string::npos || !ParseMarket(unit.substr(colon + 1), a.market_id)) {
            return false;
        }
        a.account_id = unit.substr(0, colon);
        out.accounts.push_back(a);
    }
    // A fund account and branch with no account after them are refused.
    return !out.accounts.empty();
}

// Splits `value` into exactly `n` words.
bool Words(const std::string& value, size_t n, std::vector<std::string>& out) {
    std::istringstream in(value);
    out.clear();
    std::string w;
    while (in >> w) out.push_back(w);
    // Both too few and too many words fail, so callers can index `out` up to n - 1 once this is
    // true.
    return out.size() == n;
}

// "100001 600000 101 1 10.5 200" gives price 105000 and quantity 20000. Fields may be partly
// written when this returns false, so the caller drops `t` then.
bool ParseTrade(const std::string& value, ScriptTrade& t) {
    std::vector<std::string> w;
    int64_t no = 0;
    // Words has to stay first: the tests after it index `w` and rely on the short-circuit to be
    // skipped when words are lacking.
    if (!Words(value, 6, w) || !ParseNumber(w[0], 1, INT64_MAX, no) || w[1].size() > 8 ||
        !ParseMarket(w[2], t.market_id) || w[3].size() != 1 || !ParseScaled(w[4], 10000, t.price) ||
        !ParseScaled(w[5], 100, t.qty)) {
        return false;
    }
    t.cl_ord_no = no;
    t.security_id = w[1];
    t.side = w[3][0];
    return true;
}

// Follows ParseTrade in testing the word count first; both quantities are scaled by 100 and the
// cost price by 10000.
bool ParsePosition(const std::string& value, ScriptPosition& p) {
    std::vector<std::string> w;
    if (!Words(value, 5, w) || w[0].size() > 8 || !ParseMarket(w[1], p.market_id) ||
        !ParseScaled(w[2], 100, p.qty) || !ParseScaled(w[3], 100, p.available_qty) ||
        !ParseScaled(w[4], 10000, p.cost_price)) {
        return false;
    }
    p.security_id = w[0];
    return true;
}

// Half of `total` records (rounded up) per page, at least one.
uint32_t PageSize(size_t total) {
    // Five records give pages of 3 and 2, four give 2 and 2. With no records the maximum makes the
    // size 1 rather than 0.
    return static_cast<uint32_t>(std::max<size_t>((total + 1) / 2, 1));
}

// The order query: `total` orders.
Responder OrderQueryAnswers(int64_t total) {
    using Result = vob::VobMsgExtQueryResultOrder_v8;
    // `i` is the place within the page and starts again at 0 on each one, while `n` runs through
    // the whole answer. With four orders, the second page begins at i = 0, n = 2: order number
    // 100003.
    return PagedResponder<vob::VobMsgExtQueryOrder_v8, Result>(
        total, PageSize(static_cast<size_t>(total)), [](Result& r, uint32_t i, int64_t n) {
            r.SetBusinessType(i, 1);
            r.SetSecurityId(i, "600000", 6);
            r.SetMarketId(i, 101);
            r.SetSide(i, '1');
            r.SetOrdType(i, 'a');
            r.SetOrdStatus(i, 2);
            r.SetClOrdNo(i, 100001 + n);
            r.SetOrderPrice(i, 105000);
            r.SetOrderQty(i, 10000 * (n + 1));
            // Equal to the order quantity, in keeping with the filled status (2) set above.
            r.SetCumQty(i, 10000 * (n + 1));
        });
}

// The trade query, in either form the client sends, over the script's trades.
template <class Request, class Result>
Responder TradeQueryAnswers(const std::vector<ScriptTrade>& trades) {
    // The lambda holds its own copy of the trades, so the responder does not depend on the
    // caller's vector staying alive.
    return PagedResponder<Request, Result>(
        static_cast<int64_t>(trades.size()), PageSize(trades.size()),
        [trades](Result& r, uint32_t i, int64_t n) {
            const ScriptTrade& t = trades[static_cast<size_t>(n)];
            // Numbered from `n`, not `i`, so that execution ids stay distinct across pages: T1, T2
            // and so on.
            const std::string exec_id = "T" + std::to_string(n + 1);
            // EchoHead has put the request's account into the result before records are filled,
            // where both messages carry the fields. It is copied out so that it does not rest on
            // the storage of `r` while `r` is being changed.
            const std::string account(r.GetAccountId());
            r.SetBusinessType(i, 1);
            r.SetSecurityId(i, t.security_id.data(), static_cast<uint32_t>(t.security_id.size()));
            r.SetMarketId(i, t.market_id);
            r.SetAccountId(i, account.data(), static_cast<uint32_t>(account.size()));
            r.SetSide(i, t.side);
            r.SetOrdType(i, '2');
            r.SetExecType(i, 'F');
            r.SetExecId(i, exec_id.data(), static_cast<uint32_t>(exec_id.size()));
            r.SetClOrdNo(i, t.cl_ord_no);
            r.SetLastPx(i, t.price);
            r.SetLastQty(i, t.qty);
            // Dividing by the quantity's scale leaves the value scaled as a price: 105000 * 20000
            // / 100 = 21000000, which is 2100.
            r.SetTotalValueTraded(i, t.price * t.qty / 100);
            r.SetOrdStatus(i, 2);
            r.SetIndex(i, n);
        });
}

// Works as TradeQueryAnswers does, with its own copy of the positions, but puts the fund account
// into each record as well.
Responder PositionQueryAnswers(const std::vector<ScriptPosition>& positions) {
    using Result = vob::VobMsgExtQueryResultShareEx_v8;
    return PagedResponder<vob::VobMsgExtQueryShareEx_v8, Result>(
        static_cast<int64_t>(positions.size()), PageSize(positions.size()),
        [positions](Result& r, uint32_t i, int64_t n) {
            const ScriptPosition& p = positions[static_cast<size_t>(n)];
            const std::string account(r.GetAccountId());
            const std::string fund(r.GetFundAccountId());
            r.SetSecurityId(i, p.security_id.data(), static_cast<uint32_t>(p.security_id.size()));
            r.SetMarketId(i, p.market_id);
            r.SetAccountId(i, account.data(), static_cast<uint32_t>(account.size()));
            r.SetFundAccountId(i, fund.data(), static_cast<uint32_t>(fund.size()));
            r.SetInitQty(i, p.qty);
            r.SetLeavesQty(i, p.qty);
            r.SetAvailableQty(i, p.available_qty);
            r.SetCostPrice(i, p.cost_price);
            // A script gives no market price, so the cost price stands in for it and the market
            // value below equals the cost of the holding.
            r.SetLastPrice(i, p.cost_price);
            r.SetMarketValue(i, p.cost_price * p.qty / 100);
        });
}

}  // namespace program_script

ProgramSettings::ProgramSettings() {
    script.config = {0, 0, 0, 0};  // cash accounts unless the script says, no FPGA path
    script.refuse_unknown_customers = true;
    // DeskRules leaves confirmation off by default; the program turns it on, and a script gets it
    // off with `confirm_orders = 0`.
    desk.confirm_orders = true;
}

// Lines take effect in order: a repeated single-valued key overwrites the earlier value, while
// fund_account, trade and position add an entry each. On failure `s` keeps what the lines before
// the bad one set. No key is required, so an empty script succeeds.
bool ReadProgramScript(std::istream& in, const std::string& name, ProgramSettings& s,
                       std::string& error) {
    using namespace program_script;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        // `#` starts a comment only as the first character after trimming; further along it
        // belongs to the value.
        if (line.empty() || line[0] == '#') continue;
        // The first `=` splits the line, so a value, such as a password, may contain more of them.
        const size_t eq = line.find('=');
        const std::string where = name + ":" + std::to_string(number) + ": ";
        auto fail = [&](const std::string& why) {
            error = where + why;
            return false;
        };
        if (eq == std::string::npos) return fail("expected key = value");
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        int64_t n = 0;
        if (key == "vob_user") {
            s.script.vob_user = value;
        } else if (key == "vob_password") {
            s.script.vob_password = value;
        } else if (key == "cust_id") {
            s.script.customer.cust_id = value;
        } else if (key == "customer_password") {
            s.script.customer_password = value;
        } else if (key == "software_version") {
            s.script.software_version = value;
        } else if (key == "granted_version") {
            s.script.granted_version = value;
        } else if (key == "heartbeat_milli") {
            if (!ParseNumber(value, 0, 60000, n)) return fail("heartbeat_milli: 0 to 60000");
            s.heartbeat_milli = n;
        } else if (key == "client_timeout_milli") {
            // Up to three of the library's longest heartbeat intervals.
            if (!ParseNumber(value, 1000, 10800000, n))
                return fail("client_timeout_milli: 1000 to 10800000");
            s.client_timeout_milli = n;
        } else if (key == "query_records") {
            // From 2 records up, half rounded up is less than the total, so a client has to ask
            // for a second page to get them all.
            if (!ParseNumber(value, 2, 1000, n)) return fail("query_records: 2 to 1000");
            s.query_records = n;
        } else if (key == "fill_percent") {
            if (!ParseNumber(value, 0, 100, n)) return fail("fill_percent: 0 to 100");
            s.desk.fill_percent = static_cast<int>(n);
        } else if (key == "confirm_orders") {
            if (!ParseNumber(value, 0, 1, n)) return fail("confirm_orders: 0 or 1");
            s.desk.confirm_orders = n == 1;
        } else if (key == "business_abstract_type") {
            if (!ParseNumber(value, 0, 3, n)) return fail("business_abstract_type: 0 to 3");
            s.script.config.business_abstract_type = static_cast<uint8_t>(n);
        } else if (key == "fund_account") {
            // A fresh object for each line, so a half-read account never reaches the customer.
            FundAccount fund;
            if (!ParseFundAccount(value, fund)) {
                return fail("fund_account = <fund> <branch> <account>:<market> ...");
            }
            s.script.customer.fund_accounts.push_back(fund);
        } else if (key == "trade") {
            ScriptTrade t;
            if (!ParseTrade(value, t)) {
                return fail("trade = <cl_ord_no> <security_id> <market_id> <side> <price> <qty>");
            }
            s.trades.push_back(t);
        } else if (key == "position") {
            ScriptPosition p;
            if (!ParsePosition(value, p)) {
                return fail(
                    "position = <security_id> <market_id> <qty> <available_qty> <cost_price>");
            }
            s.positions.push_back(p);
        } else {
            return fail("unknown key " + key);
        }
    }
    return true;
}

bool KeepOrderNumbering(const std::string& path, DeskRules& rules, std::string& error) {
    std::ifstream in(path);
    // When the file cannot be opened, the rules keep the first number they came with. A file that
    // opens but holds no number, even an empty one, is an error, so numbering does not silently
    // start over.
    if (in) {
        std::string text;
        std::getline(in, text);
        int64_t next = 0;
        // The trim removes blanks after the number too, which ParseNumber would refuse.
        if (!program_script::ParseNumber(program_script::Trim(text), 1, INT64_MAX, next)) {
            error = path + ": expected the next order number, found \"" + text + "\"";
            return false;
        }
        rules.first_order_no = next;
    }
    // Made anew at once in the form the desk keeps: a file that cannot be is known at start.
    rules.numbering = NumberingFile::Make(path, rules.first_order_no);
    if (!rules.numbering) {
        error = "cannot write the order numbering to " + path;
        return false;
    }
    return true;
}

// At 09:30:00.000250 local time the result is 34200 * 1000000 + 250 + 1 = 34200000251.
int64_t FirstOrderNoOfTheDay(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const int64_t micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    const int64_t of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // The fraction comes from the epoch count because std::tm holds whole seconds only. The added
    // one keeps the number at 1 or more at midnight exactly, the least NumberingFile takes.
    return of_day * 1000000 + micros % 1000000 + 1;
}

// Call it after the script is read and the order numbering is settled, since the desk gets its
// rules here.
void InstallProgramAnswers(ProgramSettings& s) {
    using namespace program_script;
    InstallOrderDesk(s.script, s.desk);
    auto& r = s.script.responders;
    r[vob::VobMsgExtQueryOrder_v8::kMsgType] = OrderQueryAnswers(s.query_records);
    // The client's two forms of trade query have different message types, so each gets a responder
    // of its own over the same trades.
    r[vob::VobMsgExtQueryTradeOrderEx_v8::kMsgType] =
        TradeQueryAnswers<vob::VobMsgExtQueryTradeOrderEx_v8,
                          vob::VobMsgExtQueryResultTradeOrder_v8>(s.trades);
    r[vob::VobMsgExtQueryTradeOrderEnhanceEx_v8::kMsgType] =
        TradeQueryAnswers<vob::VobMsgExtQueryTradeOrderEnhanceEx_v8,
                          vob::VobMsgExtQueryResultTradeOrderEnhanceEx_v8>(s.trades);
    r[vob::VobMsgExtQueryShareEx_v8::kMsgType] = PositionQueryAnswers(s.positions);
}

}  // namespace zor_test::gateway_sim
