#pragma once

// The gateway's order desk: it answers every order, cancel and transfer of the customers the way
// a trading gateway does, and keeps the orders it took so that a cancel finds them. What it
// answers:
//
//   - an order of any type, cash or margin: the acknowledgement (exec_type '1', status new),
//     with `confirm_orders` the exchange's confirmation (exec_type '0', status new), then,
//     when `fill_percent` is not 0, one execution report of the order's family filling
//     that share of the quantity at the order's price: status filled (2) for the whole
//     quantity, partly filled (1) for less. The issue, rights issue, swap put-back and
//     non-trade orders have no report of their own and get the acknowledgement only;
//   - a cancel of an order with quantity left: the acknowledgement (exec_type '1', the order
//     waiting for its cancel: status 11, or 12 when partly filled), then the order's report of
//     the cancel (exec_type '4', status cancelled (4), or partly cancelled (5) when partly
//     filled), both under the cancel's own number with the order's in orig_cl_ord_no;
//   - a cancel of an order with nothing left (filled, or cancelled before) is refused: its
//     acknowledgement carries reject code kNothingToCancel; a cancel of an order the desk never
//     took carries kNoSuchOrder;
//   - a transfer of any kind: its answer without error, giving back what it has fields for of
//     the request: the customer, its accounts (fund account, branch, securities account,
//     market, security), the currency, the kind of transfer and the amount.
//
// Every answer comes from partition 1 with the next index; orders and cancels are numbered in
// one sequence. The answers are built by the library's own wire classes.

#include <cstdint>
#include <string>

#include "tests/gateway_sim/gateway.h"

namespace zor_test::gateway_sim {

struct DeskRules {
    int fill_percent = 100;  // of each order's quantity, filled at once (0 to 100)
    int64_t first_order_no = 100001;
    // After an order's acknowledgement, the exchange's confirmation: an acknowledgement with
    // exec_type '0' (new), which the client delivers as a return only.
    bool confirm_orders = false;
    // Where the next order number is written each time one is given, so that a gateway started
    // again goes on from it (see KeepOrderNumbering); empty, nowhere.
    std::string numbering_file;
};

// The reject codes of a refused cancel (the library's error ids 300022 and 300046).
inline constexpr uint16_t kNothingToCancel = 22;
inline constexpr uint16_t kNoSuchOrder = 46;

// Installs the desk's answers in `script` for every order, cancel and transfer type; they share
// one book of orders.
void InstallOrderDesk(Script& script, const DeskRules& rules = {});

// Writes `next_order_no` as the numbering file's text; false when it cannot.
bool WriteNumbering(const std::string& path, int64_t next_order_no);

}  // namespace zor_test::gateway_sim
