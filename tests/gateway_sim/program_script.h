#pragma once

// The gateway simulator as a program (tools/gateway_simulator): its script, the order numbering
// it keeps across runs, and the answers it gives, built here so that tests run the program's own
// answers in process. A script holds `key = value` lines (see kProgramScriptKeys).

#include <chrono>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "tests/gateway_sim/gateway.h"
#include "tests/gateway_sim/order_desk.h"

namespace zor_test::gateway_sim {

// One trade the trade query finds. Prices are scaled by 10000, quantities by 100.
struct ScriptTrade {
    int64_t cl_ord_no = 0;
    std::string security_id;
    uint16_t market_id = 0;
    char side = '1';
    int64_t price = 0;
    int64_t qty = 0;
};

// One position the position query finds; scaled as a trade.
struct ScriptPosition {
    std::string security_id;
    uint16_t market_id = 0;
    int64_t qty = 0;
    int64_t available_qty = 0;
    int64_t cost_price = 0;
};

struct ProgramSettings {
    ProgramSettings();

    Script script;
    int64_t heartbeat_milli = 1000;
    // Over reliable UDP, the silence after which a client's connection ends; 0 leaves the
    // server's kClientTimeout.
    int64_t client_timeout_milli = 0;
    int64_t query_records = 4;
    DeskRules desk;
    std::vector<ScriptTrade> trades;
    std::vector<ScriptPosition> positions;
};

// The keys a script may hold, as the program's usage text lists them.
extern const char kProgramScriptKeys[];

// Reads the script's lines into `s`; false with `error` naming the line (`name`:<line>) of the
// first one it cannot use.
bool ReadProgramScript(std::istream& in, const std::string& name, ProgramSettings& s,
                       std::string& error);

// The order numbering kept in `path` across runs: numbering goes on from the number the file
// holds (the next one to give; its first line, spaces around it allowed, as this and earlier
// runs wrote it), or from the rules' first number when there is no file. The file is then made
// anew as a NumberingFile, in which the desk keeps each number it gives. False with `error`
// when the file holds no number or cannot be made or mapped.
bool KeepOrderNumbering(const std::string& path, DeskRules& rules, std::string& error);

// The first order number of a run that keeps no numbering file: one past the microseconds
// since local midnight at `now`. A gateway never gives a number twice in a day, and neither do
// runs started one after the other: each begins above every number an earlier one gave, unless
// that one gave more numbers than microseconds passed between the two starts (or the clock was
// set back).
int64_t FirstOrderNoOfTheDay(std::chrono::system_clock::time_point now);

// Installs the program's answers in `s.script`: the order desk, and the order, trade and position
// queries, paged as the order query is (half of the records, rounded up, per page).
void InstallProgramAnswers(ProgramSettings& s);

}  // namespace zor_test::gateway_sim
