// Helpers shared by the toolkit's sources.
#pragma once

#include "kanforms/component.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace kanforms::internal {

std::string to_utf8(const std::string& cp1250);
// Error (DriverError when for_driver) when the text cannot be held in code
// page 1250.
std::string from_utf8(const std::string& utf8, bool for_driver = true);

bool in_list(std::string_view cls, std::initializer_list<const char*> names);

// Whether a control takes Enter, Escape and Tab itself (else Enter and
// Escape go to the form's default and cancel buttons).
bool wants_return(const Control& c);
bool wants_escape(const Control& c);
bool wants_tab(const Control& c);

void register_timer(class Timer* t);
void unregister_timer(class Timer* t);

} // namespace kanforms::internal
