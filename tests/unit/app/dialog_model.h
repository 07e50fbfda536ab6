// A stand-in for the main dialog's controls: applies the portable decisions
// the way the Win32 dialog does, so tests can read the state a person sees.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/dialog_logic.h"
#include "res/resource.h"

namespace fw {

// Every control a person can click or choose; the group boxes are not among them.
inline const std::vector<int> kClickable = {
    IDC_OPEN_FILE, IDC_WRITE_FILE, IDC_TRANSFER_FILE, IDC_ABOUT, IDC_CANCEL,
    IDC_USE_SCSI,  IDC_USE_SERIAL, IDC_PORT_LIST,     IDC_PRE,   IDC_POST};

struct DialogModel {
    // Controls are enabled and unchecked until a decision says otherwise.
    std::map<int, bool> enabled;
    std::map<int, bool> checked;
    std::map<int, std::string> text;

    void Apply(const std::vector<ControlState>& rule) {
        for (const ControlState& step : rule) enabled[step.id] = step.enable;
    }
    void Apply(const DialogChange& change) {
        for (const ButtonCheck& check : change.checks) checked[check.id] = check.checked;
        for (const DialogText& t : change.texts) text[t.id] = t.text;
        Apply(change.enables);
    }
    bool Enabled(int id) const {
        auto it = enabled.find(id);
        return it == enabled.end() || it->second;
    }
    bool Checked(int id) const {
        auto it = checked.find(id);
        return it != checked.end() && it->second;
    }
    std::string Text(int id) const {
        auto it = text.find(id);
        return it == text.end() ? "" : it->second;
    }
    // The clickable controls that are enabled, in kClickable's order.
    std::vector<int> EnabledClickable() const {
        std::vector<int> ids;
        for (int id : kClickable)
            if (Enabled(id)) ids.push_back(id);
        return ids;
    }
};

}  // namespace fw
