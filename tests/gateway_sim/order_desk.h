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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "tests/gateway_sim/gateway.h"

namespace zor_test::gateway_sim {

// The next order number, kept in a file across runs. The file holds one line: the number in
// decimal, right-aligned in kNumberingWidth characters, which a reader of the bare number (as
// earlier runs wrote it) reads too. Each number given is one store into a shared mapping of
// the file, no system call: the kernel keeps the page when the process is killed, SIGKILL
// included (a crash of the machine may lose it).
class NumberingFile {
public:
    static constexpr size_t kNumberingWidth = 24;

    // Makes `path` anew, holding `next` (1 or more), and maps it; null when it cannot.
    static std::unique_ptr<NumberingFile> Make(const std::string& path, int64_t next);
    ~NumberingFile();
    NumberingFile(const NumberingFile&) = delete;
    NumberingFile& operator=(const NumberingFile&) = delete;

    // The file holds `next` from now on. False when the file could not be made anew where
    // digits left of the last eight changed: the text was then changed where it is.
    bool Hold(int64_t next);
    const std::string& path() const { return path_; }

private:
    NumberingFile(std::string path, char* page) : path_(std::move(path)), page_(page) {}

    std::string path_;
    char* page_;  // the mapped text and its newline
};

struct DeskRules {
    int fill_percent = 100;  // of each order's quantity, filled at once (0 to 100)
    int64_t first_order_no = 100001;
    // After an order's acknowledgement, the exchange's confirmation: an acknowledgement with
    // exec_type '0' (new), which the client delivers as a return only.
    bool confirm_orders = false;
    // Where the next order number is kept each time one is given, so that a gateway started
    // again goes on from it (see KeepOrderNumbering); null, nowhere. Shared by copies of the
    // rules.
    std::shared_ptr<NumberingFile> numbering;
};

// The reject codes of a refused cancel (the library's error ids 300022 and 300046).
inline constexpr uint16_t kNothingToCancel = 22;
inline constexpr uint16_t kNoSuchOrder = 46;

// Installs the desk's answers in `script` for every order, cancel and transfer type; they share
// one book of orders.
void InstallOrderDesk(Script& script, const DeskRules& rules = {});

}  // namespace zor_test::gateway_sim
