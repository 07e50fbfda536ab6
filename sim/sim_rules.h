// Picks the scripted action for a request or serial event and counts matches (all platforms).
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "sim/sim_config.h"

namespace fw {

// What is known of one event when the rules are asked.
struct RuleQuery {
    SimEvent event = SimEvent::AnyScsi;
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t bufferId = 0;
    uint32_t offset = 0;
    uint8_t allocation = 0;
    uint8_t command = 0;
};

class RuleBook {
public:
    explicit RuleBook(std::vector<SimRule> rules);

    // Counts the event for every rule whose filters it passes and returns the
    // action of the first of them whose `times` include its new count. Each
    // device (adapter:target) has counts of its own: a rule without `target=`
    // plays its fault on every device as if that device were alone.
    std::optional<SimAction> Match(const RuleQuery& query);

private:
    std::vector<SimRule> rules_;
    std::map<uint16_t, std::vector<uint32_t>> counts_;  // by adapter << 8 | target
};

}  // namespace fw
