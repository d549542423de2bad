// The "FRM " part of the resource compiler: a JSON form description becomes the form record with
// its control records, laid out as the toolkit's readers read them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qglrc {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The record bytes of one form; throws Failure on any description the readers would not take
// back field for field (unknown class or field, wrong type, out-of-range number).
std::vector<std::uint8_t> compileForm(const nlohmann::json& form);

// The control class names the compiler knows, in a stable order.
std::vector<std::string> formControlClasses();

} // namespace qglrc
