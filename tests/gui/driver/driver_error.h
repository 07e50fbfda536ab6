// The error every failed step of the GUI test driver throws (Windows, tests).
#pragma once

#include <stdexcept>
#include <string>

namespace fw::gui {

// Thrown by a wait that timed out or a step that could not be done; its text
// says what was expected and which windows the program had at that moment.
// GoogleTest reports it as a failure of the running test.
class DriverError : public std::runtime_error {
public:
    explicit DriverError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace fw::gui
