// Picks the scripted action for an event (all platforms).
#include "sim/sim_rules.h"

namespace fw {
namespace {

// Matches each event against the scripted rules. Match puts it through the filters in Passes,
// raises the count of each rule that lets it through, kept per device, and has Selected test that
// count against the rule's ranges.
bool IsScsi(SimEvent event) {
    return event != SimEvent::Frame && event != SimEvent::Enq && event != SimEvent::Nop;
}

bool Passes(const SimRule& rule, const RuleQuery& q) {
    bool eventOk = rule.event == q.event || (rule.event == SimEvent::AnyScsi && IsScsi(q.event));
    return eventOk && (!rule.adapter || *rule.adapter == q.adapter) && (!rule.target || *rule.target == q.target) &&
           (!rule.bufferId || *rule.bufferId == q.bufferId) && (!rule.offset || *rule.offset == q.offset) &&
           (!rule.allocation || *rule.allocation == q.allocation) && (!rule.command || *rule.command == q.command);
}

bool Selected(const SimRule& rule, uint32_t count) {
    if (rule.times.empty()) return true;
    for (const auto& [lo, hi] : rule.times)
        if (count >= lo && count <= hi) return true;
    return false;
}

}  // namespace

RuleBook::RuleBook(std::vector<SimRule> rules) : rules_(std::move(rules)) {}

std::optional<SimAction> RuleBook::Match(const RuleQuery& query) {
    std::optional<SimAction> chosen;
    if (rules_.empty()) return chosen;
    std::vector<uint32_t>& counts = counts_[static_cast<uint16_t>(query.adapter << 8 | query.target)];
    if (counts.empty()) counts.assign(rules_.size(), 0);
    for (size_t i = 0; i < rules_.size(); ++i) {
        if (!Passes(rules_[i], query)) continue;
        ++counts[i];
        // The loop runs on after a choice so that later rules still count. If two rules pass the
        // same events with ranges 1-1 and 2-2, the first event takes rule one and the second takes
        // rule two.
        if (!chosen && Selected(rules_[i], counts[i])) chosen = rules_[i].action;
    }
    return chosen;
}

}  // namespace fw
